/*
 * Holds one Row per list line, each parsed once into its record, caption, thumbnail path and type
 * icon, which data() then hands to the view by role. Rebuild and Clear replace every row inside a
 * model reset, while UpdateRow, AppendRow and DeleteRow change one row and send only the matching
 * change, insert or remove notice. A line that does not parse becomes a damaged row with a warning
 * icon and no record, which RecordAt reports as nullptr. Type icons come from FileTypeIcon, cached
 * by lower-cased suffix.
 */
#include "shell/file_list_model.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

namespace tumoli::shell {

QIcon FileTypeIcon(const QString& fileName) {
    // Keyed by suffix alone: once "a.MP3" has been looked up, "b.mp3" reuses its icon without
    // asking the MIME database again.
    static QHash<QString, QIcon> cache;
    // The text after the last dot, so "song.tar.gz" gives "gz"; a name with no dot gives the whole
    // name, which then becomes its own key.
    const QString suffix = fileName.section('.', -1).toLower();
    if (const auto it = cache.constFind(suffix); it != cache.constEnd()) return *it;
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // The type's own theme icon first, its generic one when the theme has none.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) {
        // Without an icon theme, a picture of the kind of file at least.
        const QString kind = type.name().section('/', 0, 0);
        // Chosen by the MIME type's first part: "audio/mpeg" gives "audio" and the volume picture;
        // a type that is none of the four but has "java" in its name gets the computer picture.
        const QStyle::StandardPixmap picture = kind == "audio"   ? QStyle::SP_MediaVolume
                                               : kind == "video" ? QStyle::SP_MediaPlay
                                               : kind == "image" ? QStyle::SP_DesktopIcon
                                               : kind == "text"  ? QStyle::SP_FileDialogDetailedView
                                               : type.name().contains("java")
                                                   ? QStyle::SP_ComputerIcon
                                                   : QStyle::SP_FileIcon;
        icon = QApplication::style()->standardIcon(picture);
    }
    // The fallback picture is cached too, so the style is asked once per suffix.
    cache.insert(suffix, icon);
    return icon;
}

FileListModel::Row FileListModel::MakeRow(const std::string& line, const records::TFileInfo& r,
                                          const std::string& caption) const {
    Row row;
    row.Line = line;
    row.Record = r;
    row.Caption = QString::fromStdString(caption);
    row.Thumbnail = QString::fromStdString(records::ThumbnailPath(r));
    row.Icon = FileTypeIcon(QString::fromStdString(r.FileName));
    return row;
}

FileListModel::Row FileListModel::RowOf(const std::string& line) const {
    records::TFileInfo r;
    if (records::ParseFileLine(line, r) == records::LineParse::Ok)
        return MakeRow(line, r, records::RowCaption(r, view_));
    // A damaged row keeps a default record and an empty thumbnail path, so the delegate draws the
    // warning icon instead.
    Row row;
    row.Line = line;
    row.Caption = QString::fromStdString(records::DamagedRowCaption(line));
    row.Icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    row.Damaged = true;
    return row;
}

void FileListModel::Rebuild(const records::TextList& lines) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(lines.size());
    for (const auto& line : lines)
        rows_.push_back(RowOf(line));
    endResetModel();
}

void FileListModel::UpdateRow(int row, const std::string& line, const std::string& progressText) {
    // A row out of range is ignored, with no notice sent.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    records::TFileInfo r;
    // A line that still parses gets the progress caption; one that no longer does falls back to
    // RowOf and so becomes a damaged row.
    rows_[static_cast<size_t>(row)] =
        records::ParseFileLine(line, r) == records::LineParse::Ok
            ? MakeRow(line, r, records::UpdatedRowCaption(r, progressText))
            : RowOf(line);
    emit dataChanged(index(row), index(row));
}

void FileListModel::AppendRow(const std::string& line) {
    const int at = static_cast<int>(rows_.size());
    // The insert notice brackets the push so attached views and selection models learn of the new
    // last row.
    beginInsertRows({}, at, at);
    rows_.push_back(RowOf(line));
    endInsertRows();
}

void FileListModel::DeleteRow(int row) {
    // Out-of-range rows are ignored, so a stale index does nothing.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void FileListModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

const std::string& FileListModel::LineAt(int row) const {
    // A static empty string lets a row out of range still return a reference that outlives the
    // call.
    static const std::string none;
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].Line
                                                            : none;
}

const records::TFileInfo* FileListModel::RecordAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && !IsDamaged(row)
               ? &rows_[static_cast<size_t>(row)].Record
               : nullptr;
}

bool FileListModel::IsDamaged(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) &&
           rows_[static_cast<size_t>(row)].Damaged;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.Caption;
    case Qt::DecorationRole:
        return row.Icon;
    case Qt::CheckStateRole:
        return row.Record.Checked ? Qt::Checked : Qt::Unchecked;
    case ThumbnailRole:
        return row.Thumbnail;
    case FirstLineRole:
        // The caption is split at "\r\n": "a.mp3\r\n3 MB" gives "a.mp3" here (as DrawnFirstLine
        // cuts it) and "3 MB" below, where section(.., 1) keeps every later part too.
        return QString::fromStdString(
            records::DrawnFirstLine(row.Caption.section("\r\n", 0, 0).toStdString()));
    case SecondLineRole:
        return row.Caption.section("\r\n", 1);
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    // Rows can be selected but not edited, and without ItemIsUserCheckable the check state is only
    // shown.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace tumoli::shell
