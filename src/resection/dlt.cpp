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

// Conditioning: both point sets about their centroids, the object points at
// a root mean square distance of sqrt(3), the image points of sqrt(2), so
// every column of the design matrix has entries near one.
struct Conditioning {
  Vector3d objectCentre = Vector3d::Zero();
  Vector2d imageCentre = Vector2d::Zero();
  double objectScale = 0, imageScale = 0;
};

// False when the points have no spread or lie (nearly) on a plane.
bool Condition(const std::vector<Vector3d>& object, const std::vector<Vector2d>& image, Conditioning& k) {
  const int n = static_cast<int>(object.size());
  for (int i = 0; i < n; ++i) {
    k.objectCentre += object[i] / n;
    k.imageCentre += image[i] / n;
  }
  double objectSpread = 0, imageSpread = 0;
  Matrix3d scatter = Matrix3d::Zero();
  for (int i = 0; i < n; ++i) {
    const Vector3d d = object[i] - k.objectCentre;
    objectSpread += d.squaredNorm() / n;
    imageSpread += (image[i] - k.imageCentre).squaredNorm() / n;
    scatter.noalias() += d * d.transpose();
  }
  if (!(objectSpread > 0.0) || !(imageSpread > 0.0)) return false;
  const Eigen::SelfAdjointEigenSolver<Matrix3d> eigen(scatter, Eigen::EigenvaluesOnly);
  const Vector3d values = eigen.eigenvalues();  // ascending
  if (!(values(0) > kFlattestSpread * kFlattestSpread * values(2))) return false;
  k.objectScale = std::sqrt(3.0 / objectSpread);
  k.imageScale = std::sqrt(2.0 / imageSpread);
  return true;
}

// The projection matrix of the conditioned equations, the conditioning of
// the image (a similarity) and the scale of the object undone; the object
// points stay reduced to their centroid. False when the equations leave
// more than one.
bool ProjectionOf(const std::vector<Vector3d>& object, const std::vector<Vector2d>& image, const Conditioning& k,
                  Projection& P) {
  const int n = static_cast<int>(object.size());
  Eigen::MatrixXd design = Eigen::MatrixXd::Zero(2 * n, 12);
  for (int i = 0; i < n; ++i) {
    Eigen::Vector4d X;
    X << (object[i] - k.objectCentre) * k.objectScale, 1.0;
    const Vector2d m = (image[i] - k.imageCentre) * k.imageScale;
    design.block<1, 4>(2 * i, 0) = X.transpose();
    design.block<1, 4>(2 * i, 8) = -m.x() * X.transpose();
    design.block<1, 4>(2 * i + 1, 4) = X.transpose();
    design.block<1, 4>(2 * i + 1, 8) = -m.y() * X.transpose();
  }
  Eigen::Matrix<double, 12, 1> v;
  if (!NullVector(design, v)) return false;
  Projection conditioned;
  for (int r = 0; r < 3; ++r) conditioned.row(r) = v.segment<4>(4 * r).transpose();

  Matrix3d imageToConditioned;
  imageToConditioned << k.imageScale, 0, -k.imageScale * k.imageCentre.x(), 0, k.imageScale,
      -k.imageScale * k.imageCentre.y(), 0, 0, 1;
  P = imageToConditioned.inverse() * conditioned;
  P.leftCols<3>() *= k.objectScale;
  P /= P.norm();
  return true;
}

// RQ decomposition M = K Q from the QR decomposition of (E M)^T, E the
// reversal of the axes: E M = R^T Q^T, so K = E R^T E (upper triangular)
// and Q = E Q^T; then the diagonal of K is made positive. False when M is
// no camera's.
bool Decompose(const Matrix3d& M, Matrix3d& K, Matrix3d& Q) {
  Matrix3d reverse;
  reverse << 0, 0, 1, 0, 1, 0, 1, 0, 0;
  const Eigen::HouseholderQR<Matrix3d> qr((reverse * M).transpose());
  const Matrix3d upper = qr.matrixQR().triangularView<Eigen::Upper>();
  K = reverse * upper.transpose() * reverse;
  Q = reverse * Matrix3d(qr.householderQ()).transpose();
  for (int k = 0; k < 3; ++k) {
    if (K(k, k) < 0) {
      K.col(k) = -K.col(k);
      Q.row(k) = -Q.row(k);
    }
  }
  if (!(K(0, 0) > 0) || !(K(1, 1) > 0) || !(K(2, 2) > 0)) return false;
  K /= K(2, 2);
  // With positive depths Q = diag(1, 1, -1) R^T, whose determinant is -1; a
  // determinant of +1 is the mirror image of a camera.
  return Q.determinant() < 0;
}

// The camera's RMS error over the points; false when a point lies behind
// it or anything is not finite.
bool SetRmsError(const std::vector<Vector3d>& object, const std::vector<Vector2d>& image, DltCamera& camera) {
  const int n = static_cast<int>(object.size());
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const Vector3d u = camera.pose.R.transpose() * (object[i] - camera.pose.O);
    if (!InFront(u)) return false;
    const Vector2d computed(camera.x0 - (camera.cx * u.x() + camera.skew * u.y()) / u.z(),
                            -camera.y0 - camera.cy * u.y() / u.z());
    sum += (computed - image[i]).squaredNorm();
  }
  camera.rmsError = std::sqrt(sum / n);
  return camera.pose.R.allFinite() && camera.pose.O.allFinite() && std::isfinite(camera.c) &&
         std::isfinite(camera.x0) && std::isfinite(camera.y0) && std::isfinite(camera.skew) &&
         std::isfinite(camera.rmsError);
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

  Conditioning conditioning;
  if (!Condition(object, image, conditioning)) return Refusal(DltStatus::Coplanar);
  const Vector3d& objectCentre = conditioning.objectCentre;
  Projection P;
  if (!ProjectionOf(object, image, conditioning, P)) return Refusal(DltStatus::Degenerate);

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
  Matrix3d K, Q;
  if (!Decompose(M, K, Q)) return Refusal(DltStatus::NotACamera);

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
  if (!SetRmsError(object, image, camera)) return Refusal(DltStatus::NotACamera);
  result.status = DltStatus::Solved;
  return result;
}

}  // namespace stelvar::resection
