// The preview pane's player: a video surface that plays one file with sound.
// The window only sets FileName and sends play, pause and stop; whether a
// file can be played is the player's business (a file it cannot play simply
// does not play). GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace vx {

class TMoviePlayer : public QWidget {
  Q_OBJECT

 public:
  explicit TMoviePlayer(QWidget* parent = nullptr);

  // Selects the file that play starts; it does not start playing.
  void SetFileName(const QString& fileName);
  QString FileName() const { return FileName_; }

  void play();  // from the start of a newly set file, or on after pause
  void pause();
  void stop();

  // What the window last asked for; the media's own state may lag behind
  // or never follow (a file that cannot be played).
  enum TRequest { prStopped, prPlaying, prPaused };
  TRequest Request() const { return Request_; }

  // How many times a file was handed to the media player; tells a resumed
  // preview from a reloaded one.
  int SourceLoads() const { return SourceLoads_; }

 signals:
  // The media player met a file it cannot play; reason for a person.
  void playbackFailed(const QString& reason);

 private:
  QMediaPlayer* Player;       // owned by this widget (parent)
  QAudioOutput* AudioOutput;  // owned by this widget (parent)
  QVideoWidget* Video;        // owned by this widget (parent)
  QString FileName_;
  TRequest Request_ = prStopped;
  int SourceLoads_ = 0;
};

}  // namespace vx
