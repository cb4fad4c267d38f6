#pragma once
// The skinned frame of a borderless window: eight-pixel edge and corner
// pictures (Image1 .. Image11) that start a system resize of their edge,
// caption areas that start a system move, the rounded outline, and
// maximise. Any bare part of the window drags it. The main window uses it,
// and so can every secondary window.
//
// GUI thread only. Made once per window, owned by the window; the edge
// pictures are children of the window, so they keep their names there.

#include <QObject>
#include <vector>

class QWidget;

namespace tumoli::shell {

class SkinnedFrame : public QObject {
    Q_OBJECT
public:
    static constexpr int kEdge = 8; // width of an edge picture

    explicit SkinnedFrame(QWidget* window);

    // A press in `caption` moves the window; in its top strip, between the
    // corners, it resizes the top edge instead.
    void AddCaption(QWidget* caption);

public slots:
    void ToggleMaximized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildEdges();
    // Lays the edges along the window's border and cuts its rounded outline.
    void FitToWindow();

    QWidget* window_;
    std::vector<QWidget*> edges_;
    std::vector<QWidget*> captions_;
};

} // namespace tumoli::shell
