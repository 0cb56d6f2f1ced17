"""Stelvar: the exterior orientation of one photograph (type stubs).

Arrays are float64 numpy arrays; inputs may also be numpy.longdouble, used
without rounding. Every refusal and failure raises StelvarError.
"""

from typing import Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Array = npt.ArrayLike
_F64 = npt.NDArray[np.float64]
_Bool = npt.NDArray[np.bool_]
_Setting = Union[int, float, str]

class StelvarError(Exception):
    """A refusal or failure: `message` is the program's Czech text, `summary` English."""

    message: str
    summary: str
    def __init__(self, message: str, summary: str = ...) -> None: ...

class Camera:
    """Camera constant c, principal point x0, y0 [px], distortion k1 k2 k3 p1 p2."""

    c: float
    x0: float
    y0: float
    k1: float
    k2: float
    k3: float
    p1: float
    p2: float
    def __init__(
        self,
        c: float,
        x0: float = 0.0,
        y0: float = 0.0,
        k1: float = 0.0,
        k2: float = 0.0,
        k3: float = 0.0,
        p1: float = 0.0,
        p2: float = 0.0,
    ) -> None: ...

def read_camera(path: str) -> Camera:
    """Reads a camera file as "Načíst kameru" does; values kept exactly as read."""

def write_camera(path: str, camera: Camera) -> None:
    """Writes a camera file as "Uložit kameru" does; it reads back to the same camera."""

def read_points(path: str, dtype: Optional[npt.DTypeLike] = None) -> Tuple[np.ndarray, np.ndarray]:
    """Reads a control-point file: (numbers (n,), points (n, 5): X, Y, Z [m], x, y [px]).

    dtype: numpy.float64 (default) or numpy.longdouble (the values exactly as read).
    """

def correct_distortion(camera: Camera, xy: _Array) -> _F64:
    """Corrects measured (n, 2) image coordinates; returns x and y reversed (pointing up)."""

class Solutions:
    """Rows of an approximate method and how each fits all points of the photograph."""

    @property
    def method(self) -> str: ...
    @property
    def rows(self) -> _F64:
        """(k, 12): r11 .. r33, X0, Y0, Z0; an all-zero row is no solution."""
    @property
    def R(self) -> _F64:
        """(k, 3, 3) rotations, camera directions to object directions."""
    @property
    def centres(self) -> _F64:
        """(k, 3) projection centres [m]."""
    @property
    def present(self) -> _Bool:
        """(k,) False for an all-zero row."""
    @property
    def rms_px(self) -> _F64:
        """(k,) RMS reprojection error over the points in front [px]; NaN when not rated."""
    @property
    def all_in_front(self) -> _Bool:
        """(k,) every point in front of the camera."""
    @property
    def protocol(self) -> list[str]:
        """The method's protocol lines ('.' decimal mark)."""
    def __len__(self) -> int: ...

def voxel(
    camera: Camera,
    numbers: _Array,
    xyz: _Array,
    xy: _Array,
    use: Optional[_Array] = None,
    *,
    distance: _Setting = 5,
    decimals: _Setting = 11,
) -> Solutions:
    """The voxel method: three marked points, four solutions."""

def genetic(
    camera: Camera,
    numbers: _Array,
    xyz: _Array,
    xy: _Array,
    use: Optional[_Array] = None,
    *,
    failures: _Setting = 15,
    distance: _Setting = 5,
    tolerance: _Setting = 0.0001,
    seed: Optional[int] = None,
) -> Solutions:
    """The genetic method: four marked points, two solutions; seed None: the clock."""

def minimal_set(
    camera: Camera,
    numbers: _Array,
    xyz: _Array,
    xy: _Array,
    use: Optional[_Array] = None,
    *,
    tolerance: _Setting = 0.1,
) -> Solutions:
    """Least squares on four marked points: one solution."""

class Resection:
    """The final orientation of one photograph and its precision."""

    @property
    def R(self) -> _F64:
        """(3, 3) rotation, camera directions to object directions."""
    @property
    def centre(self) -> _F64:
        """(3,) projection centre X0, Y0, Z0 [m]."""
    @property
    def row(self) -> _F64:
        """(12,) r11 .. r33, X0, Y0, Z0."""
    @property
    def omega(self) -> float: ...
    @property
    def phi(self) -> float: ...
    @property
    def kappa(self) -> float: ...
    @property
    def has_precision(self) -> bool: ...
    @property
    def sigma0(self) -> Optional[float]:
        """A-posteriori sigma0 [px]; None with fewer than 4 used points."""
    @property
    def dof(self) -> int: ...
    @property
    def covariance(self) -> Optional[_F64]:
        """(6, 6): omega, phi, kappa [rad], X0, Y0, Z0 [m]."""
    @property
    def std_dev(self) -> Optional[_F64]:
        """(6,) standard deviations, same order."""
    @property
    def numbers(self) -> _F64: ...
    @property
    def residuals(self) -> _F64:
        """(n, 2) computed - measured [px] (y up); NaN behind the camera."""
    @property
    def standardised(self) -> _F64:
        """(n,) standardised residuals; NaN where not tested."""
    @property
    def inliers(self) -> _Bool:
        """(n,) the points of the final adjustment."""
    @property
    def roles(self) -> list[Literal["used", "grossError", "notUsed"]]: ...
    @property
    def gross_errors(self) -> int: ...
    @property
    def gross_error_may_remain(self) -> bool: ...
    @property
    def confidence_reached(self) -> bool:
        """False when the sampling stopped at its cap before the asked confidence."""
    @property
    def critical_standardised(self) -> float: ...
    @property
    def threshold(self) -> float: ...
    @property
    def confidence(self) -> float: ...
    @property
    def seed(self) -> int: ...
    @property
    def samples(self) -> int: ...
    @property
    def iterations(self) -> int: ...
    @property
    def p3p_rows(self) -> _F64:
        """(k, 12) P3P solutions, best first, with exactly three usable points."""
    @property
    def p3p_rms_px(self) -> _F64:
        """(k,) RMS over the points not used [px]; NaN when none is in front."""
    @property
    def p3p_behind(self) -> npt.NDArray[np.int32]:
        """(k,) points behind each P3P camera."""
    def protocol(self, decimal_separator: str = ".") -> list[str]:
        """The protocol lines the window writes for this orientation."""

def resection(
    camera: Camera,
    numbers: _Array,
    xyz: _Array,
    xy: _Array,
    use: Optional[_Array] = None,
    *,
    threshold: _Setting = 3.0,
    confidence: _Setting = 0.99,
    seed: Optional[int] = None,
    start: Optional[_Array] = None,
) -> Resection:
    """The final orientation over every marked point (use: numbers or a boolean mask)."""

def orient_many(
    cameras: Union[Camera, Sequence[Camera]],
    photos: Sequence[Tuple[_Array, _Array, _Array]],
    *,
    threshold: _Setting = 3.0,
    confidence: _Setting = 0.99,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    errors: Literal["raise", "none"] = "raise",
) -> list[Optional[Resection]]:
    """resection() of many photographs on a thread pool, the GIL released."""
