/*
 * Gives a borderless window nine edge and corner strips built from a fixed table, and on every
 * resize lays them out and cuts the rounded mask. One event filter handles left presses: a press
 * on a strip starts a system resize of that strip's edges, a press on a registered caption starts
 * a move (or a top-edge resize in its top strip), and a press on the window itself starts a move.
 * Strips are matched to the table by index, so edges_ must keep the table's order.
 */
#include "shell/skinned_frame.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tumoli::shell {

namespace {

constexpr int e = SkinnedFrame::kEdge;

// Each edge picture: its name, the edges it resizes, its cursor and where it
// sits in a window of w x h.
struct EdgeSetup {
    const char* name;
    Qt::Edges edges;
    Qt::CursorShape cursor;
    QRect (*place)(int w, int h);
};

// BuildEdges and FitToWindow pair edges_[i] with kEdges[i], so the order matters. There is no top
// strip; the top edge is resized through a caption. For h = 400, Image4 covers y 8..199, Image5
// 200..391, and Image9 starts at 392.
const EdgeSetup kEdges[] = {
    {"Image1", Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor,
     [](int, int) { return QRect(0, 0, e, e); }},
    {"Image4", Qt::LeftEdge, Qt::SizeHorCursor,
     [](int, int h) { return QRect(0, e, e, h / 2 - e); }},
    {"Image5", Qt::LeftEdge, Qt::SizeHorCursor,
     [](int, int h) { return QRect(0, h / 2, e, h / 2 - e); }},
    {"Image3", Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor,
     [](int w, int) { return QRect(w - e, 0, e, e); }},
    {"Image2", Qt::RightEdge, Qt::SizeHorCursor,
     [](int w, int h) { return QRect(w - e, e, e, h / 2 - e); }},
    {"Image8", Qt::RightEdge, Qt::SizeHorCursor,
     [](int w, int h) { return QRect(w - e, h / 2, e, h / 2 - e); }},
    {"Image9", Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor,
     [](int, int h) { return QRect(0, h - e, e, e); }},
    {"Image11", Qt::BottomEdge, Qt::SizeVerCursor,
     [](int w, int h) { return QRect(e, h - e, w - 2 * e, e); }},
    {"Image10", Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor,
     [](int w, int h) { return QRect(w - e, h - e, e, e); }},
};

} // namespace

SkinnedFrame::SkinnedFrame(QWidget* window) : QObject(window), window_(window) {
    if (!window_->windowFlags().testFlag(Qt::FramelessWindowHint))
        window_->setWindowFlag(Qt::FramelessWindowHint);
    BuildEdges();
    window_->installEventFilter(this);
}

void SkinnedFrame::BuildEdges() {
    // Inside the loop, e is the table entry, not the edge width.
    for (const auto& e : kEdges) {
        auto* w = new QWidget(window_);
        w->setObjectName(e.name);
        w->setCursor(e.cursor);
        // Stored as an int so eventFilter can pass it straight to startSystemResize without
        // looking up the table.
        w->setProperty("edges", static_cast<int>(e.edges));
        w->installEventFilter(this);
        // Raised so the strip lies above the window's other children and gets the press first.
        w->raise();
        edges_.push_back(w);
    }
}

void SkinnedFrame::AddCaption(QWidget* caption) {
    captions_.push_back(caption);
    caption->installEventFilter(this);
}

void SkinnedFrame::FitToWindow() {
    const int w = window_->width(), h = window_->height();
    for (size_t i = 0; i < edges_.size(); ++i) {
        edges_[i]->setGeometry(kEdges[i].place(w, h));
        // Raised again on each resize so children added after construction cannot cover the
        // strips.
        edges_[i]->raise();
    }
    // The rounded corners: a 12 x 12 corner ellipse.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w + 1, h + 1), 6, 6);
    window_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void SkinnedFrame::ToggleMaximized() {
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

bool SkinnedFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        // The window's own resizes relay the strips and recut the mask.
        if (event->type() == QEvent::Resize) FitToWindow();
        // Any bare part of the window drags it; the window still sees the press.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && window_->windowHandle())
            window_->windowHandle()->startSystemMove();
        return false;
    }
    // For strips and captions only left presses matter; every other event passes through.
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    QWindow* handle = window_->windowHandle();
    // Without a native window handle nothing can be started, so the press goes on as usual.
    if (press->button() != Qt::LeftButton || !handle) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (std::find(edges_.begin(), edges_.end(), w) != edges_.end()) {
        handle->startSystemResize(Qt::Edges(w->property("edges").toInt()));
        // Consuming the press keeps it from reaching the window, whose filter would otherwise
        // start a move as well.
        return true;
    }
    if (std::find(captions_.begin(), captions_.end(), w) != captions_.end()) {
        const QPointF at = press->position();
        // For a caption 600 wide, a press at (300, 3) resizes the top edge, while one at (4, 3),
        // inside the corner, moves the window.
        if (at.y() < kEdge && at.x() > kEdge && at.x() < w->width() - kEdge)
            handle->startSystemResize(Qt::TopEdge);
        else
            handle->startSystemMove();
        return true;
    }
    return false;
}

} // namespace tumoli::shell
