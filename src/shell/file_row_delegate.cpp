/*
 * Paints each row by hand: a background chosen by selection and focus (or an alternating shade in
 * the phone list), a 28×28 thumbnail or type icon at the left, two dark red text lines at fixed
 * offsets, and a dotted line along the bottom. File-list rows take their text and thumbnail from
 * FileListModel's roles, while phone-list rows split their display text at "\r\n". Loaded
 * thumbnails are scaled once and kept in QPixmapCache under their path.
 */
#include "shell/file_row_delegate.h"

#include "records/file_rows.h"
#include "shell/file_list_model.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>

namespace tumoli::shell {

namespace {
const QColor kText(128, 0, 0);
const QColor kSelectedFocus(180, 240, 200);
const QColor kSelected(229, 236, 248);
const QColor kOddPhoneRow(235, 235, 235);

// A file that fails to load gives a null pixmap that is not cached, so it is tried again on the
// next paint and the row falls back to its icon meanwhile.
QPixmap Thumbnail(const QString& path) {
    QPixmap pm;
    if (QPixmapCache::find(path, &pm)) return pm;
    if (pm.load(path)) {
        // The aspect ratio is ignored, so a 100×50 picture is squeezed to 28×28.
        pm = pm.scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(path, pm);
    }
    return pm;
}
} // namespace

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: a top-to-bottom list makes each row as wide as
    // the view, and rows sized by an earlier, wider view would scroll
    // sideways once it narrows.
    return {0, 34};
}

void FileRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    p->save();
    // One pixel in on each side, then the right edge is pinned to the widget's width less 2, so
    // the row fills the visible width whatever width the item rect has.
    QRect r = option.rect.adjusted(1, 0, -1, 0);
    r.setRight(option.widget ? option.widget->width() - 2 : r.right());
    const bool selected = option.state & QStyle::State_Selected;
    // The focused colour is the focused row's alone; the window being active
    // says nothing about which row has the focus.
    if (selected)
        p->fillRect(r, option.state & QStyle::State_HasFocus ? kSelectedFocus : kSelected);
    else if (phoneList_ && index.row() % 2 == 1)
        p->fillRect(r, kOddPhoneRow);
    else
        p->fillRect(r, Qt::white);

    bool drawn = false;
    if (!phoneList_) {
        const QString thumb = index.data(FileListModel::ThumbnailRole).toString();
        if (!thumb.isEmpty()) {
            const QPixmap pm = Thumbnail(thumb);
            if (!pm.isNull()) {
                p->drawPixmap(QRect(r.left() + 2, r.top() + 2, 28, 28), pm);
                drawn = true;
            }
        }
    }
    if (!drawn) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(p, QRect(r.left() + 2, r.top() + 2, 28, 28));
    }

    QFont font = option.font;
    font.setPointSize(8);
    p->setFont(font);
    p->setPen(kText);
    const QString first = FirstLine(index);
    const QString second = SecondLine(index);
    // drawText takes a baseline, hence the ascent added below: each line's top sits 2 or 18 pixels
    // into the 34-pixel row.
    const QPoint l1 = phoneList_ ? QPoint(35, 2) : QPoint(40, 2);
    const QPoint l2 = phoneList_ ? QPoint(55, 18) : QPoint(80, 18);
    const int ascent = p->fontMetrics().ascent();
    p->drawText(r.left() + l1.x(), r.top() + l1.y() + ascent, first);
    p->drawText(r.left() + l2.x(), r.top() + l2.y() + ascent, second);

    QPen dotted(kText);
    dotted.setStyle(Qt::DotLine);
    p->setPen(dotted);
    // The dotted line stops 5 pixels short of the right edge.
    p->drawLine(r.left(), r.bottom(), r.right() - 5, r.bottom());
    // Restores the pen and font, so the next row starts from the view's painter state.
    p->restore();
}

// The phone list's model has no FirstLineRole, so its first line is cut here from the display
// text.
QString FileRowDelegate::FirstLine(const QModelIndex& index) const {
    // Phone names are cut as file names are.
    if (phoneList_)
        return QString::fromStdString(records::DrawnFirstLine(
            index.data(Qt::DisplayRole).toString().section("\r\n", 0, 0).toStdString()));
    return index.data(FileListModel::FirstLineRole).toString();
}

QString FileRowDelegate::SecondLine(const QModelIndex& index) const {
    return phoneList_ ? index.data(Qt::DisplayRole).toString().section("\r\n", 1)
                      : index.data(FileListModel::SecondLineRole).toString();
}

} // namespace tumoli::shell
