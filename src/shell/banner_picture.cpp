/*
 * Shows one advertising file in a fixed-size label. Play reads the file's first frame to prove it
 * decodes. A file with more than one frame becomes a QMovie and any other file becomes a still
 * pixmap, both fitted without enlargement. Play records the file and link only on success. The
 * mouse handlers turn a left press and release inside the label into Clicked, and only when a link
 * is set.
 */
#include "shell/banner_picture.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>

namespace tumoli::shell {

BannerPicture::BannerPicture(QWidget* parent, const char* name, QSize size) : QLabel(parent) {
    setObjectName(name);
    setFixedSize(size);
    setAlignment(Qt::AlignCenter);
}

bool BannerPicture::Play(const QString& file, const QString& link) {
    // The reader looks at the bytes, not at the name: a movie called .gif
    // is not decoded as a picture.
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    // A header alone is not a picture: the first frame must decode.
    const QImage first = reader.read();
    if (first.isNull()) return false;
    // Never enlarged. For example, in a 468 x 60 area an image of 300 x 100 is bounded to 300 x 60
    // and fitted to 180 x 60.
    const QSize shown = first.size().scaled(size().boundedTo(first.size()), Qt::KeepAspectRatio);
    if (reader.supportsAnimation() && reader.imageCount() > 1) {
        // The movie opens the file again on its own and belongs to the label.
        auto* movie = new QMovie(file, QByteArray(), this);
        if (!movie->isValid()) {
            delete movie;
            return false;
        }
        movie->setScaledSize(shown);
        // The old movie goes only after the new one has proved valid, so a failure leaves the old
        // picture up.
        StopMovie();
        movie_ = movie;
        setMovie(movie_);
        movie_->start();
    } else {
        StopMovie();
        setPixmap(
            QPixmap::fromImage(first.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    file_ = file;
    link_ = link;
    setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    return true;
}

void BannerPicture::StopMovie() {
    if (!movie_) return;
    setMovie(nullptr);
    // Deleted on return to the event loop rather than at once, after it has been taken off the
    // label.
    movie_->deleteLater();
    movie_ = nullptr;
}

void BannerPicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !link_.isEmpty())
        event->accept();
    else
        event->ignore();
}

void BannerPicture::mouseReleaseEvent(QMouseEvent* event) {
    // The release must land inside the label, so a press that is dragged off it opens nothing.
    if (event->button() == Qt::LeftButton && !link_.isEmpty() && rect().contains(event->pos())) {
        emit Clicked(link_);
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace tumoli::shell
