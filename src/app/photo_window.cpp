#include "app/photo_window.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "matrix/matice.h"
#include "numeric/number_text.h"
#include "workbench/messages.h"
#include "workbench/workbench.h"

namespace stelvar {

namespace {

QString General(long double value, char decimal) { return QString::fromStdString(FormatGeneral(value, decimal)); }

}  // namespace

char WindowDecimal() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point.at(0).unicode() < 127 ? static_cast<char>(point.at(0).unicode()) : '.';
}

QString FixedText(double value, int decimals, char decimal) {
  QString text = QString::number(value, 'f', decimals);
  // A value that rounds to zero has no sign to show.
  if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 1 - (decimals > 0)) {
    text.remove(0, 1);
  }
  if (decimal != '.') text.replace(QLatin1Char('.'), QLatin1Char(decimal));
  return text;
}

std::optional<QString> FrameMismatchLine(const QSize& photo, const CameraParameters& camera, char decimal) {
  const std::optional<std::string> line = messages::FrameMismatchLine(photo.width(), photo.height(), camera, decimal);
  if (!line) return std::nullopt;
  return QString::fromStdString(*line);
}

std::vector<PhotoPointMark> PointMarks(const Matice* table, char decimal) {
  std::vector<PhotoPointMark> marks;
  if (table == nullptr || table->s() < 6) return marks;
  for (std::int32_t row = 1; row <= table->r(); ++row) {
    PhotoPointMark mark;
    mark.number = General(table->GetPrvek(row, 1), decimal);
    mark.image = QPointF(static_cast<double>(table->GetPrvek(row, 5)), static_cast<double>(table->GetPrvek(row, 6)));
    marks.push_back(mark);
  }
  return marks;
}

QString ZoomText(double scale, char decimal) {
  const auto ratio = [decimal](double v) {
    const double rounded = std::round(v * 10) / 10;
    return rounded == std::round(rounded) ? QString::number(static_cast<long long>(std::round(rounded)))
                                          : FixedText(rounded, 1, decimal);
  };
  return scale >= 1 ? ratio(scale) + QStringLiteral(":1") : QStringLiteral("1:") + ratio(1 / scale);
}

TPhotoWindow::TPhotoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PhotoWindow"));
  setWindowTitle(QStringLiteral("Měření snímku"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("PhotoSplitter"));
  splitter->setChildrenCollapsible(false);
  view_ = new PhotoView(splitter);
  list_ = new QTableWidget(0, 9, splitter);
  list_->hide();
  splitter->addWidget(view_);
  splitter->addWidget(list_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  BuildMenu();
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("PhotoSummary"));
  summary_->setContentsMargins(6, 3, 6, 3);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  summary_->setText(QStringLiteral(" "));
  layout->addWidget(summary_);
  layout->addWidget(splitter, 1);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("PhotoMessage"));
  message_->setContentsMargins(6, 3, 6, 3);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Both lines keep their place, empty or not: the view must not jump
  // (and refit) when one fills.
  message_->setText(QStringLiteral(" "));
  layout->addWidget(message_);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 0, 6, 0);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("PhotoInfo"));
  info_->setContentsMargins(6, 3, 6, 3);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The line changes as the pointer moves; a long one is cut, never a
  // reason for the window to grow.
  info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bottom->addWidget(info_, 1);
  guessButton_ = new QPushButton(QStringLiteral("Převzít odhad kamery"), this);
  guessButton_->setObjectName(QStringLiteral("PhotoCameraGuess"));
  guessButton_->setToolTip(
      QStringLiteral("Konstanta komory z metadat snímku a hlavní bod ve středu snímku: "
                     "pouze odhad, ne kalibrace"));
  guessButton_->setFocusPolicy(Qt::NoFocus);
  guessButton_->hide();
  bottom->addWidget(guessButton_);
  estimate_ = new QPushButton(QStringLiteral("Odhadnout kameru z bodů"), this);
  estimate_->setObjectName(QStringLiteral("PhotoEstimateCamera"));
  estimate_->setToolTip(QStringLiteral("Konstanta komory (a hlavní bod, jde-li to) určená z bodů vyrovnáním"));
  estimate_->setFocusPolicy(Qt::NoFocus);
  estimate_->hide();
  bottom->addWidget(estimate_);
  layout->addLayout(bottom);
  connect(estimate_, &QPushButton::clicked, this, &TPhotoWindow::EstimateCamera);
  connect(guessButton_, &QPushButton::clicked, this, [this] {
    if (const std::optional<CameraGuess> guess = Guess()) emit CameraGuessTaken(guess->c, guess->x0, guess->y0);
  });
  resize(1000, 720);
  // The keys (+, −, 0, 1, arrows) work at once, without a click first.
  setFocusProxy(view_);
  view_->setFocus();
  // A row chosen in the list, a button pressed: the view keeps the keys.
  list_->setFocusPolicy(Qt::NoFocus);
  connect(view_, &PhotoView::PointerMoved, this, [this](std::optional<QPointF> at) {
    pointer_ = at;
    UpdateInfo();
  });
  connect(view_, &PhotoView::ViewChanged, this, &TPhotoWindow::UpdateInfo);
  BuildMeasuring();
  BuildMapping();
  UpdateInfo();
}

TPhotoWindow::~TPhotoWindow() {
  // The main window's Workbench goes before its child windows do: nothing
  // may reach it from here on.
  bench_ = nullptr;
  list_->disconnect(this);
  view_->disconnect(this);
  guidance_->disconnect(this);
  guidance_->waitForFinished();
}

TPhotoWindow::Opened TPhotoWindow::Open(const QString& fileName) {
  Opened result;
  PhotoOpenFailure failure;
  QByteArray streamed;
  std::unique_ptr<Photo> photo = Photo::Open(fileName, failure, &streamed);
  if (!photo) {
    result.failure = failure.text;
    return result;
  }
  // A pipe's bytes were read once, by the photograph: its metadata come
  // from them.
  const QByteArray encoded = QFile::encodeName(fileName);
  PhotoMetadata metadata =
      streamed.isEmpty() ? ReadPhotoMetadata(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())))
                         : ReadPhotoMetadata(reinterpret_cast<const unsigned char*>(streamed.constData()),
                                             static_cast<std::size_t>(streamed.size()));

  // The view lets go of the old photograph before it is freed.
  view_->SetPhoto(photo.get());
  photo_ = std::move(photo);
  metadata_ = std::move(metadata);
  grey_ = QImage();
  // Features belong to the photograph they were drawn on (the question
  // about unsaved ones came before).
  ForgetFeatures();
  if (bench_ != nullptr) bench_->SetPhotographFile(FullFileName(encoded.toStdString()));
  result.ok = true;
  if (!photo_->OrientationTag().isEmpty()) {
    result.notes << QStringLiteral(
                        "Snímek má v metadatech orientaci \"%1\"; program ji nepoužije, "
                        "souřadnice platí pro pixely snímače")
                        .arg(photo_->OrientationTag());
  }
  for (const std::string& problem : metadata_.problems) result.notes << QString::fromStdString(problem);
  const std::string guessProblem = metadata_.CameraGuessProblem(photo_->Width(), photo_->Height());
  if (!guessProblem.empty()) result.notes << QString::fromStdString(guessProblem);

  const char decimal = WindowDecimal();
  fixedInfo_ = QStringLiteral("%1   %2 × %3 px, %4%5 bitů")
                   .arg(photo_->FileName())
                   .arg(photo_->Width())
                   .arg(photo_->Height())
                   .arg(photo_->Grey() ? QStringLiteral("šedý, ") : QString())
                   .arg(photo_->BitsPerChannel());
  const std::string described = DescribePhotoMetadata(metadata_, decimal);
  if (!described.empty()) fixedInfo_ += QStringLiteral("   ") + QString::fromStdString(described);
  if (const std::optional<double> c = metadata_.CameraConstantGuess(photo_->Width(), photo_->Height())) {
    fixedInfo_ += QStringLiteral("   c ≈ %1 px (odhad z metadat)").arg(FixedText(*c, 0, decimal));
  }
  setWindowTitle(QStringLiteral("Měření snímku - ") + photo_->FileName());
  SetCameraGuessOffered(guessOffered_);
  UpdateInfo();
  return result;
}

std::optional<TPhotoWindow::CameraGuess> TPhotoWindow::Guess() const {
  if (!photo_) return std::nullopt;
  const std::optional<double> c = metadata_.CameraConstantGuess(photo_->Width(), photo_->Height());
  if (!c) return std::nullopt;
  return CameraGuess{*c, photo_->Width() / 2.0, photo_->Height() / 2.0};
}

void TPhotoWindow::SetCameraGuessOffered(bool offered) {
  guessOffered_ = offered;
  guessButton_->setVisible(guessOffered_ && Guess().has_value());
}

void TPhotoWindow::SetPoints(const Matice* table) { view_->SetPoints(PointMarks(table, WindowDecimal())); }

void TPhotoWindow::UpdateInfo() {
  if (!photo_) {
    info_->setText(QStringLiteral("Žádný snímek"));
    return;
  }
  const char decimal = WindowDecimal();
  QString text = fixedInfo_ + QStringLiteral("   ") + ZoomText(view_->Scale(), decimal);
  if (const double factor = view_->ResidualFactor(); factor > 0) {
    text += QStringLiteral("   opravy ×%1").arg(FixedText(factor, factor < 10 ? 1 : 0, decimal));
  }
  if (pointer_) {
    text += QStringLiteral("   x = %1  y = %2")
                .arg(FixedText(pointer_->x(), 2, decimal), FixedText(pointer_->y(), 2, decimal));
  }
  info_->setText(text);
}

void TPhotoWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!placed_) {
    placed_ = true;
    PlaceOnScreen();
  }
}

// The first placement: whole on the screen's free area, however small the
// screen (a window taller than the screen opens partly below it).
void TPhotoWindow::PlaceOnScreen() {
  const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (on == nullptr) return;
  const QRect free = on->availableGeometry();
  // Room for the window manager's frame and title.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize room(std::max(400, free.width() - frame.width() - 16),
                   std::max(300, free.height() - frame.height() - 16));
  resize(std::min(width(), room.width()), std::min(height(), room.height()));
  QPoint at = frameGeometry().topLeft();
  at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - frameGeometry().width())));
  at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - frameGeometry().height())));
  move(at);
}

}  // namespace stelvar
