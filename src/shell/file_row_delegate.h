#pragma once
// Draws the rows of the file lists and the phone list the program's way:
// coloured selection, thumbnail or type icon, two dark red text lines and a
// dotted line under each row.

#include <QStyledItemDelegate>

namespace tumoli::shell {

class FileRowDelegate : public QStyledItemDelegate {
public:
    // The phone list draws its text nearer the left and shades odd rows.
    explicit FileRowDelegate(bool phoneList, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), phoneList_(phoneList) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The two text lines as drawn: the first cut to 18 bytes and ".." when
    // it is longer than 20.
    QString FirstLine(const QModelIndex& index) const;
    QString SecondLine(const QModelIndex& index) const;

private:
    bool phoneList_;
};

} // namespace tumoli::shell
