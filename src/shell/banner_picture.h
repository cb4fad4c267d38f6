#pragma once
// A banner area that shows an advertising picture in place of the movie the
// remote configuration names: an animated GIF plays, a JPEG, PNG, BMP or
// still GIF stands. A file that cannot be decoded (a movie, a damaged or
// foreign file) is refused, and whatever the area showed stays. The picture
// is fitted into the area with its proportions kept. A click says which
// link goes with the picture shown.
//
// GUI thread only.

#include <QLabel>
#include <QString>

class QMovie;

namespace tumoli::shell {

class BannerPicture : public QLabel {
    Q_OBJECT
public:
    BannerPicture(QWidget* parent, const char* name, QSize size);

    // Shows `file`; false (and nothing changed) when it cannot be decoded.
    bool Play(const QString& file, const QString& link = {});
    QString File() const { return file_; }
    QString Link() const { return link_; }
    bool Animated() const { return movie_ != nullptr; }

signals:
    // A left click while a picture with a link shows.
    void Clicked(const QString& link);

protected:
    // A press on a picture with a link is the start of its click; anywhere
    // else it goes on to the window (which may drag).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void StopMovie();

    QMovie* movie_ = nullptr;
    QString file_;
    QString link_;
};

} // namespace tumoli::shell
