#pragma once
// The folder tree's view of the file system: the root folder as the one top
// node, with everything under it, and nothing beside it. The root must be a
// node of its own so the user can choose it (an empty stick has no folder
// to choose), and so that a tree with nothing chosen means just that.
//
// GUI thread only.

#include <QSortFilterProxyModel>
#include <QString>

class QFileSystemModel;

namespace tumoli::shell {

class FolderTreeFilter : public QSortFilterProxyModel {
public:
    FolderTreeFilter(QFileSystemModel* folders, QObject* parent);

    // Shows `root` (an absolute folder) as the top node; the view's root
    // index is then ViewRoot().
    void SetRoot(const QString& root);
    const QString& Root() const { return root_; }
    // The index the view hangs from: the root's parent, whose only shown
    // child is the root.
    QModelIndex ViewRoot() const;
    QModelIndex IndexOf(const QString& path) const;
    QString PathOf(const QModelIndex& index) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QFileSystemModel* folders_;
    QString root_ = "/";
};

} // namespace tumoli::shell
