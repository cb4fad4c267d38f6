#include "shell/data_cable_page.h"

#include "shell/named_button.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace tumoli::shell {

DataCablePage::DataCablePage(QWidget* parent) : QWidget(parent) {
    setObjectName("ts_dataline");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* tree = new QTreeView(this);
    tree->setObjectName("RzShellTree1");
    auto* folders = new QFileSystemModel(tree);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders->setRootPath("/");
    tree->setModel(folders);
    for (int c = 1; c < 4; ++c)
        tree->hideColumn(c);
    tree->setHeaderHidden(true);
    v->addWidget(tree, 1);
    auto* drives = new QComboBox(this);
    drives->setObjectName("RzDriveComboBox1");
    v->addWidget(drives);
    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    bar->addWidget(NamedButton(this, "btn_usbNewFolder", "新建", "新建文件夹"));
    bar->addWidget(NamedButton(this, "btn_usbSend", "发送"));
    v->addLayout(bar);
}

} // namespace tumoli::shell
