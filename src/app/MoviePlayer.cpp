/*
 * Builds the preview pane's player. The constructor joins a media player to an edge-to-edge,
 * black-filled video surface and an audio output, all parented to the widget, and passes the
 * player's errors on as playbackFailed. Each command records the window's request before it is
 * passed on, so Request keeps the last wish even when the media never follows.
 */
#include "app/MoviePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace vx {

TMoviePlayer::TMoviePlayer(QWidget* parent)
    : QWidget(parent),
      Player(new QMediaPlayer(this)),
      AudioOutput(new QAudioOutput(this)),
      Video(new QVideoWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Video);
  Video->setAspectRatioMode(Qt::KeepAspectRatio);
  // A black surface while nothing plays, as a switched-off screen.
  QPalette black = Video->palette();
  black.setColor(QPalette::Window, Qt::black);
  Video->setPalette(black);
  Video->setAutoFillBackground(true);
  Player->setAudioOutput(AudioOutput);
  Player->setVideoOutput(Video);
  connect(Player, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString& reason) { emit playbackFailed(reason); });
}

void TMoviePlayer::SetFileName(const QString& fileName) {
  FileName_ = fileName;
  Player->stop();
  Player->setSource(fileName.isEmpty() ? QUrl() : QUrl::fromLocalFile(fileName));
  // Counted on every call, even for the same name, so a reload is told from a resumed preview.
  ++SourceLoads_;
  Request_ = prStopped;
}

void TMoviePlayer::play() {
  Request_ = prPlaying;
  Player->play();
}

void TMoviePlayer::pause() {
  Request_ = prPaused;
  Player->pause();
}

void TMoviePlayer::stop() {
  Request_ = prStopped;
  Player->stop();
}

}  // namespace vx
