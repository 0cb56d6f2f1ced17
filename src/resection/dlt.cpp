#include "resection/dlt.h"

#include <Eigen/Dense>
#include <cmath>

namespace stelvar::resection {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector2d;
using Eigen::Vector3d;
using Projection = Eigen::Matrix<double, 3, 4>;

constexpr double kLargestValue = 1e15;
// Points thinner than this share of their extent off their best plane are on
// it: the projection matrix is then not determined (a plane gives a
// homography, eight equations for eleven unknowns).
constexpr double kFlattestSpread = 1e-6;
// The second smallest singular value against the largest: below this the
// equations leave more than one matrix.
constexpr double kSecondNullValue = 1e-9;
// det M against |M|^3 below this: the centre lies (almost) at infinity.
constexpr double kSmallestDeterminant = 1e-14;

// The eigenvalues of A^T A, squares of A's singular values, tell a clear
// null space (second smallest above this share of the largest) without
// the cost of the singular value decomposition; a closer call is left to it.
constexpr double kClearSecondEigenvalue = 1e-12;

// The unit vector v minimising |A v| over the 12 columns; false when the
// equations leave more than one (kSecondNullValue). Eigenvectors of the
// 12 x 12 A^T A where its spectrum leaves no doubt, the singular value
// decomposition of A otherwise.
bool NullVector(const Eigen::MatrixXd& design, Eigen::Matrix<double, 12, 1>& v) {
  const Eigen::Matrix<double, 12, 12> normal = design.transpose() * design;
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 12, 12>> eigen(normal);
  if (eigen.info() == Eigen::Success && eigen.eigenvalues()(1) > kClearSecondEigenvalue * eigen.eigenvalues()(11)) {
    v = eigen.eigenvectors().col(0);
    return v.allFinite();
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(design, Eigen::ComputeFullV);
  const Eigen::VectorXd& singular = svd.singularValues();  // descending
  if (!(singular(10) > kSecondNullValue * singular(0))) return false;
  v = svd.matrixV().col(11);
  return true;
}

DltResult Refusal(DltStatus status) {
  DltResult r;
  r.status = status;
  return r;
}

}  // namespace

DltResult SolveDlt(const std::vector<Vector3d>& object, const std::vector<Vector2d>& image) {
  const int n = static_cast<int>(object.size());
  if (image.size() != object.size()) return Refusal(DltStatus::InvalidInput);
  for (int i = 0; i < n; ++i) {
    if (!object[i].allFinite() || !image[i].allFinite() || object[i].cwiseAbs().maxCoeff() > kLargestValue ||
        image[i].cwiseAbs().maxCoeff() > kLargestValue)
      return Refusal(DltStatus::InvalidInput);
  }
  if (n < 6) return Refusal(DltStatus::TooFewPoints);

  // Conditioning: both point sets about their centroids, the object points
  // at a root mean square distance of sqrt(3), the image points of sqrt(2),
  // so every column of the design matrix has entries near one.
  Vector3d objectCentre = Vector3d::Zero();
  Vector2d imageCentre = Vector2d::Zero();
  for (int i = 0; i < n; ++i) {
    objectCentre += object[i] / n;
    imageCentre += image[i] / n;
  }
  double objectSpread = 0, imageSpread = 0;
  Matrix3d scatter = Matrix3d::Zero();
  for (int i = 0; i < n; ++i) {
    const Vector3d d = object[i] - objectCentre;
    objectSpread += d.squaredNorm() / n;
    imageSpread += (image[i] - imageCentre).squaredNorm() / n;
    scatter.noalias() += d * d.transpose();
  }
  if (!(objectSpread > 0.0) || !(imageSpread > 0.0)) return Refusal(DltStatus::Coplanar);
  const Eigen::SelfAdjointEigenSolver<Matrix3d> eigen(scatter, Eigen::EigenvaluesOnly);
  const Vector3d values = eigen.eigenvalues();  // ascending
  if (!(values(0) > kFlattestSpread * kFlattestSpread * values(2))) return Refusal(DltStatus::Coplanar);
  const double objectScale = std::sqrt(3.0 / objectSpread), imageScale = std::sqrt(2.0 / imageSpread);

  Eigen::MatrixXd design = Eigen::MatrixXd::Zero(2 * n, 12);
  for (int i = 0; i < n; ++i) {
    Eigen::Vector4d X;
    X << (object[i] - objectCentre) * objectScale, 1.0;
    const Vector2d m = (image[i] - imageCentre) * imageScale;
    design.block<1, 4>(2 * i, 0) = X.transpose();
    design.block<1, 4>(2 * i, 8) = -m.x() * X.transpose();
    design.block<1, 4>(2 * i + 1, 4) = X.transpose();
    design.block<1, 4>(2 * i + 1, 8) = -m.y() * X.transpose();
  }
  Eigen::Matrix<double, 12, 1> v;
  if (!NullVector(design, v)) return Refusal(DltStatus::Degenerate);
  Projection conditioned;
  for (int r = 0; r < 3; ++r) conditioned.row(r) = v.segment<4>(4 * r).transpose();

  // Undo the conditioning of the image (a similarity) and the scale of the
  // object; the object points stay reduced to their centroid.
  Matrix3d imageToConditioned;
  imageToConditioned << imageScale, 0, -imageScale * imageCentre.x(), 0, imageScale, -imageScale * imageCentre.y(), 0,
      0, 1;
  Projection P = imageToConditioned.inverse() * conditioned;
  P.leftCols<3>() *= objectScale;
  P /= P.norm();

  // Every point in front: the third homogeneous coordinate of its image has
  // one sign, which the matrix's sign (free in the least squares) turns positive.
  int positive = 0;
  for (int i = 0; i < n; ++i) {
    const double w = P.row(2).head<3>().dot(object[i] - objectCentre) + P(2, 3);
    if (w > 0) ++positive;
  }
  if (positive == 0) {
    P = -P;
  } else if (positive != n) {
    return Refusal(DltStatus::NotACamera);
  }

  const Matrix3d M = P.leftCols<3>();
  if (!(std::fabs(M.determinant()) > kSmallestDeterminant * M.norm() * M.norm() * M.norm()))
    return Refusal(DltStatus::NotACamera);

  // RQ decomposition M = K Q from the QR decomposition of (E M)^T, E the
  // reversal of the axes: E M = R^T Q^T, so K = E R^T E (upper triangular)
  // and Q = E Q^T; then the diagonal of K is made positive.
  Matrix3d reverse;
  reverse << 0, 0, 1, 0, 1, 0, 1, 0, 0;
  const Eigen::HouseholderQR<Matrix3d> qr((reverse * M).transpose());
  const Matrix3d upper = qr.matrixQR().triangularView<Eigen::Upper>();
  Matrix3d K = reverse * upper.transpose() * reverse;
  Matrix3d Q = reverse * Matrix3d(qr.householderQ()).transpose();
  for (int k = 0; k < 3; ++k) {
    if (K(k, k) < 0) {
      K.col(k) = -K.col(k);
      Q.row(k) = -Q.row(k);
    }
  }
  if (!(K(0, 0) > 0) || !(K(1, 1) > 0) || !(K(2, 2) > 0)) return Refusal(DltStatus::NotACamera);
  K /= K(2, 2);
  // With positive depths Q = diag(1, 1, -1) R^T, whose determinant is -1; a
  // determinant of +1 is the mirror image of a camera.
  if (!(Q.determinant() < 0)) return Refusal(DltStatus::NotACamera);

  DltResult result;
  DltCamera& camera = result.camera;
  camera.pose.R = Q.transpose() * Eigen::Vector3d(1, 1, -1).asDiagonal();
  camera.pose.O = objectCentre - M.partialPivLu().solve(P.col(3));
  camera.cx = K(0, 0);
  camera.cy = K(1, 1);
  camera.skew = K(0, 1);
  camera.x0 = K(0, 2);
  camera.y0 = -K(1, 2);
  camera.c = std::sqrt(camera.cx * camera.cy);

  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const Vector3d u = camera.pose.R.transpose() * (object[i] - camera.pose.O);
    if (!InFront(u)) return Refusal(DltStatus::NotACamera);
    const Vector2d computed(camera.x0 - (camera.cx * u.x() + camera.skew * u.y()) / u.z(),
                            -camera.y0 - camera.cy * u.y() / u.z());
    sum += (computed - image[i]).squaredNorm();
  }
  camera.rmsError = std::sqrt(sum / n);
  if (!camera.pose.R.allFinite() || !camera.pose.O.allFinite() || !std::isfinite(camera.c) ||
      !std::isfinite(camera.x0) || !std::isfinite(camera.y0) || !std::isfinite(camera.skew) ||
      !std::isfinite(camera.rmsError))
    return Refusal(DltStatus::NotACamera);
  result.status = DltStatus::Solved;
  return result;
}

}  // namespace stelvar::resection
