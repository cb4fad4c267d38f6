#pragma once
// The rows of one file list view, rebuilt from its list's lines.

#include "records/file_info.h"
#include "records/file_rows.h"
#include "records/list_file.h"

#include <QAbstractListModel>
#include <QIcon>
#include <vector>

namespace tumoli::shell {

class FileListModel : public QAbstractListModel {
public:
    enum Role { ThumbnailRole = Qt::UserRole + 1, FirstLineRole, SecondLineRole };

    explicit FileListModel(port::FileView view, QObject* parent = nullptr)
        : QAbstractListModel(parent), view_(view) {}

    // One row per line, so that row i shows line i: a line that does not
    // parse is shown as damaged (its text, "记录损坏").
    void Rebuild(const records::TextList& lines);
    // Row i takes line i again, with the two-blank gap and the progress text.
    void UpdateRow(int row, const std::string& line, const std::string& progressText);
    // One row at the end for a line added to the end of the list.
    void AppendRow(const std::string& line);
    void DeleteRow(int row);
    void Clear();

    // The line a row was made from ("" past the end): what the list actions
    // look the record up by.
    const std::string& LineAt(int row) const;
    // Nothing past the end and for a damaged row, which has no record.
    const records::TFileInfo* RecordAt(int row) const;
    bool IsDamaged(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::string Line;
        records::TFileInfo Record;
        QString Caption;
        QString Thumbnail;
        QIcon Icon;
        bool Damaged = false;
    };
    Row MakeRow(const std::string& line, const records::TFileInfo& r,
                const std::string& caption) const;
    // The row of a line as a full rebuild shows it, damaged or not.
    Row RowOf(const std::string& line) const;

    port::FileView view_;
    std::vector<Row> rows_;
};

// The icon of a file type by its name, from the MIME database and the icon
// theme; no file is touched.
QIcon FileTypeIcon(const QString& fileName);

} // namespace tumoli::shell
