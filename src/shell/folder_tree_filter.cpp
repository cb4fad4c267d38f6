#include "shell/folder_tree_filter.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

namespace tumoli::shell {

namespace {
// `inner` is `outer` or lies under it.
bool Within(const QString& inner, const QString& outer) {
    return inner == outer || outer == "/" || inner.startsWith(outer + '/');
}
} // namespace

FolderTreeFilter::FolderTreeFilter(QFileSystemModel* folders, QObject* parent)
    : QSortFilterProxyModel(parent), folders_(folders) {
    setSourceModel(folders);
    setDynamicSortFilter(true);
}

void FolderTreeFilter::SetRoot(const QString& root) {
    root_ = QDir::cleanPath(root);
    if (root_.isEmpty()) root_ = "/";
    // The source must know the root's node before the filter is asked.
    folders_->setRootPath(root_);
    folders_->index(root_);
    invalidateFilter();
}

QModelIndex FolderTreeFilter::ViewRoot() const {
    return IndexOf(QFileInfo(root_).path() == root_ ? QString() : QFileInfo(root_).path());
}

QModelIndex FolderTreeFilter::IndexOf(const QString& path) const {
    if (path.isEmpty()) return {};
    return mapFromSource(folders_->index(path));
}

QString FolderTreeFilter::PathOf(const QModelIndex& index) const {
    return index.isValid() ? folders_->filePath(mapToSource(index)) : QString();
}

bool FolderTreeFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QString path = folders_->filePath(folders_->index(sourceRow, 0, sourceParent));
    // The root's ancestors carry it; what lies beside them is left out.
    return Within(path, root_) || Within(root_, path);
}

} // namespace tumoli::shell
