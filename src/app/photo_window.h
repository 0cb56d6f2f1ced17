#pragma once
// "Měření snímku": the photograph in a measuring view, with an information
// line below it (file, size, metadata, zoom, the image position under the
// pointer). It shows the loaded control points; it changes nothing of the
// Workbench's.

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/photo_image.h"
#include "app/photo_metadata.h"
#include "app/photo_view.h"

class QLabel;
class QPushButton;

namespace stelvar {

class Matice;

// The status line for a photograph whose size is not the camera's frame
// (2·x0 × 2·y0), or nothing when it is, within 2 % either way (a principal
// point lies near, not at, the centre).
std::optional<QString> FrameMismatchLine(const QSize& photo, long double x0, long double y0, char decimal);

// The points of a control-point table (number, X, Y, Z, x, y) as marks.
std::vector<PhotoPointMark> PointMarks(const Matice* table, char decimal);

// "8:1", "1:3,5": the zoom as the information line shows it.
QString ZoomText(double scale, char decimal);

class TPhotoWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TPhotoWindow(QWidget* parent = nullptr);
  ~TPhotoWindow() override;

  struct Opened {
    bool ok = false;
    QString failure;    // why not, in Czech, when not ok
    QStringList notes;  // status lines of an opened photograph
  };
  // Opens a photograph; a failure leaves the shown one as it was.
  Opened Open(const QString& fileName);

  PhotoView* View() const { return view_; }
  const Photo* CurrentPhoto() const { return photo_.get(); }
  const PhotoMetadata& Metadata() const { return metadata_; }
  void SetPoints(const Matice* table);

  // Offers the camera the metadata suggest (a button beside the information
  // line) while `offered` and the photograph's metadata give one; the main
  // window offers it when no camera is loaded.
  void SetCameraGuessOffered(bool offered);
  // The suggested camera constant and principal point (the frame's centre),
  // in pixels, when the metadata give one.
  struct CameraGuess {
    double c, x0, y0;
  };
  std::optional<CameraGuess> Guess() const;

 signals:
  void CameraGuessTaken(double c, double x0, double y0);

 private:
  void UpdateInfo();

  std::unique_ptr<Photo> photo_;
  PhotoMetadata metadata_;
  PhotoView* view_ = nullptr;
  QLabel* info_ = nullptr;
  QPushButton* guessButton_ = nullptr;
  bool guessOffered_ = false;
  QString fixedInfo_;
  std::optional<QPointF> pointer_;
};

}  // namespace stelvar
