"""Stelvar: the exterior orientation of one photograph (type stubs).

Arrays are float64 numpy arrays, point numbers int64; angles and their
standard deviations are radians. Inputs may also be numpy.longdouble, used
without rounding. Every refusal and failure, a bad argument included, raises
StelvarError naming what is wrong.
"""

import os
from typing import Any, ClassVar, Dict, Literal, Optional, Sequence, Tuple, Union

import numpy as np

# numpy arrays by shape: n points, k rows of solutions.
_N = Tuple[int]
_Int64 = np.dtype[np.int64]
_F64 = np.dtype[np.float64]
_Real = np.dtype[Union[np.integer[Any], np.floating[Any]]]

_NumbersIn = Union[np.ndarray[_N, _Real], Sequence[int]]  # (n,) whole point numbers
_XyzIn = Union[np.ndarray[Tuple[int, Literal[3]], _Real], Sequence[Sequence[float]]]  # (n, 3) X, Y, Z [m]
_XyIn = Union[np.ndarray[Tuple[int, Literal[2]], _Real], Sequence[Sequence[float]]]  # (n, 2) x, y [px]
_UseIn = Union[Sequence[int], np.ndarray[_N, np.dtype[np.integer[Any]]], np.ndarray[_N, np.dtype[np.bool_]]]
_StartIn = np.ndarray[Tuple[int, Literal[12]], _Real]  # (k, 12)

_Numbers = np.ndarray[_N, _Int64]  # (n,)
_Vector = np.ndarray[_N, _F64]  # (n,) or (k,)
_Bool = np.ndarray[_N, np.dtype[np.bool_]]  # (n,) or (k,)
_Path = Union[str, "os.PathLike[str]"]
# A setting: a number, or the text of the dialog's box with '.' as decimal mark.
_RealSetting = Union[float, str]
_IntegerSetting = Union[int, str]

class StelvarError(Exception):
    """A refusal or failure: `message` is the program's Czech text, `summary` English."""

    message: str
    summary: str
    def __init__(self, message: str, summary: str = ...) -> None: ...

class Camera:
    """Camera constant c, principal point x0, y0 [px], distortion k1 k2 k3 p1 p2.

    Or a camera of a field model (OpenCV, COLMAP, Metashape, OpenSfM): `model`
    names it, `parameters` holds its own values; its eight values are then the
    pinhole every method computes with, and are not set one by one.

    A float is taken as the decimal its repr shows, a numpy.longdouble as it is.
    repr() shows the shortest decimals that read back to the stored values.
    Cameras are equal when their values are the same bits; they pickle to such
    a camera. A camera can be changed, so it is not hashable.
    """

    __hash__: ClassVar[None]  # type: ignore[assignment]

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
    @property
    def model(self) -> str:
        """"stelvar" (the eight values) or a field model: "OpenCV pinhole", "COLMAP RADIAL" ..."""
    @property
    def parameters(self) -> dict[str, float]:
        """The model's own parameters by name, in its program's units."""
    @property
    def width(self) -> float:
        """The frame's width [px] of a field model's camera; 0 when not known."""
    @property
    def height(self) -> float:
        """The frame's height [px] of a field model's camera; 0 when not known."""
    @staticmethod
    def of_model(model: str, parameters: dict[str, float], width: float = 0.0, height: float = 0.0) -> Camera:
        """A camera of a field model by its name and its parameters (a parameter not given is 0)."""
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> Tuple[int, bytes]: ...
    def __setstate__(self, state: Tuple[int, bytes]) -> None: ...

def read_camera(path: _Path) -> Camera:
    """Reads a camera file as "Načíst kameru" does: the values the window and
    stelvar-cli compute with (each to 15 significant digits, as its field shows it),
    or the camera file of OpenCV, COLMAP (FILE#ID picks one), Metashape or OpenSfM."""

def write_camera(path: _Path, camera: Camera) -> None:
    """Writes a camera file as "Uložit kameru" does, in the shortest decimals that read back;
    by the name (.yml/.yaml, .xml, .json, cameras.txt) or the model's own format."""

def read_points(
    path: _Path, dtype: Optional[Union[type[np.float64], type[np.longdouble], str]] = None
) -> Tuple[_Numbers, np.ndarray[Tuple[int, Literal[5]], np.dtype[Union[np.float64, np.longdouble]]]]:
    """Reads a control-point file: (numbers (n,) int64, points (n, 5): X, Y, Z [m], x, y [px]).

    dtype: numpy.float64 (default) or numpy.longdouble (the values exactly as read).
    """

def correct_distortion(camera: Camera, xy: _XyIn) -> np.ndarray[Tuple[int, Literal[2]], _F64]:
    """Corrects measured (n, 2) image coordinates; returns x and y reversed (pointing up)."""

def project(
    camera: Camera,
    R: np.ndarray[Tuple[Literal[3], Literal[3]], _Real],
    centre: Union[np.ndarray[Tuple[Literal[3]], _Real], Sequence[float]],
    xyz: _XyzIn,
    *,
    frame: Optional[str] = None,
) -> np.ndarray[Tuple[int, Literal[2]], _F64]:
    """Image coordinates (n, 2) [px] of object points xyz (n, 3) [m] on the photograph
    of the orientation R (3, 3; camera directions to object directions, as Resection.R)
    and centre (3,) [m]: as they would be measured, x right, y down, the lens
    distortion included. A point behind the camera (or where the distortion cannot
    be inverted) gives NaN in both columns. R must be a rotation (orthonormal to
    1e-9, determinant +1; with frame="left" the map into a left-handed frame that
    Resection.R of one is, determinant -1); any other raises StelvarError.
    """

_ImageIn = Union[
    np.ndarray[Tuple[int, int], np.dtype[Union[np.uint8, np.uint16]]],
    np.ndarray[Tuple[int, int, int], np.dtype[Union[np.uint8, np.uint16]]],
]  # (height, width) grey or (height, width, 3 or 4) colour

def find_targets(
    image: _ImageIn,
    xy: _XyIn,
    radius: float = 20.0,
    polarity: Literal["auto", "white", "dark"] = "auto",
    reasons: bool = False,
) -> Union[
    Tuple[np.ndarray[Tuple[int, Literal[2]], _F64], np.ndarray[Tuple[int, Literal[2]], _F64]],
    Tuple[np.ndarray[Tuple[int, Literal[2]], _F64], np.ndarray[Tuple[int, Literal[2]], _F64], list[str]],
]:
    """Centres (n, 2) [px] of circular targets near approximate positions xy (n, 2) on
    an image of uint8 or uint16 (colour taken as grey), and their standard deviations
    (n, 2) [px]: each searched for in the window of half size radius (3 to 160 px)
    around its position, which must hold the whole target and a ring of background.
    polarity "white" (white on dark), "dark" or "auto". A row is NaN where no target
    is centred (a NaN position, a target cut by the image's edge, two in one window,
    a blurred, saturated, uniform or too faint window); reasons=True adds a list of n
    strings, "found" or why not. Coordinates: top-left corner (0, 0), x right, y down.
    """

class _Placement(Dict[str, Any]):
    """origin, u, v (numpy float64 (3,)), pixelSize (float), width, height (int)."""

_PhotoIn = Union[_Path, _ImageIn]  # a file GDAL reads, or (height, width) / (height, width, 3) uint8 or uint16

def rectify(
    photo: _PhotoIn,
    camera: Camera,
    resection: Resection,
    out: _Path,
    *,
    plane: Union[str, float, _XyzIn],
    pixel_size: float,
    extent: Optional[Sequence[float]] = None,
    resampling: Literal["bilinear", "bicubic", "nearest"] = "bilinear",
    crs: Optional[str] = None,
) -> _Placement:
    """The photograph redrawn to scale on a plane ("z=H", a height, or points (n, 3) it
    is fitted to) through the final orientation, lens distortion included, written to
    out (.tif, .png, .jpg). extent (A, B, C, D): least and greatest along the plane and
    up it (Xmin, Ymin, Xmax, Ymax for a horizontal one); default what the photograph
    covers. Returns the placement of --json's block "rectified": the centre of pixel
    (i, j) is origin + (i + 1/2) pixelSize u + (j + 1/2) pixelSize v. A refusal or a
    failed write raises StelvarError and leaves nothing under out.
    """

def orthophoto(
    photo: _PhotoIn,
    camera: Camera,
    resection: Resection,
    out: _Path,
    *,
    surface: _Path,
    pixel_size: Optional[float] = None,
    extent: Optional[Sequence[float]] = None,
    resampling: Literal["bilinear", "bicubic", "nearest"] = "bilinear",
    crs: Optional[str] = None,
    sigma_path: Optional[_Path] = None,
    image_sigma: Optional[float] = None,
    surface_sigma: float = 0.0,
) -> _Placement:
    """The orthophoto on the terrain model surface (a raster GDAL reads): cells hidden
    by the terrain and cells off the photograph or the model are nodata, the mask band
    says which. pixel_size defaults to the photograph's own on the ground; extent
    (Xmin, Ymin, Xmax, Ymax) must lie on the model. Returns the placement as rectify().

    sigma_path (a .tif) also writes its precision: one Float32 band on its grid, the
    larger horizontal sigma [m] of each cell's ground point mapped as map_points()
    maps it (image_sigma [px], surface_sigma [m]), NaN where the orthophoto has no
    pixel; the placement then has "sigma": {"path", "min", "median", "max"}.
    """

class Solutions:
    """Rows of an approximate method and how each fits all points of the photograph.

    Equal (and hashed alike) when every value is the same bits; pickles to such an object.
    """

    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __getstate__(self) -> Tuple[int, bytes]: ...
    def __setstate__(self, state: Tuple[int, bytes]) -> None: ...

    @property
    def method(self) -> str: ...
    @property
    def rows(self) -> np.ndarray[Tuple[int, Literal[12]], _F64]:
        """(k, 12): r11 .. r33, X0, Y0, Z0; an all-zero row is no solution."""
    @property
    def R(self) -> np.ndarray[Tuple[int, Literal[3], Literal[3]], _F64]:
        """(k, 3, 3) rotations, camera directions to object directions."""
    @property
    def centres(self) -> np.ndarray[Tuple[int, Literal[3]], _F64]:
        """(k, 3) projection centres [m]."""
    @property
    def present(self) -> _Bool:
        """(k,) False for an all-zero row."""
    @property
    def rms_px(self) -> _Vector:
        """(k,) RMS reprojection error over the points in front [px]; NaN when not rated."""
    @property
    def all_in_front(self) -> _Bool:
        """(k,) every point in front of the camera."""
    @property
    def object_frame(self) -> str:
        """The points' frame, "right" or "left"; rows and centres are in it."""
    @property
    def protocol(self) -> list[str]:
        """The method's protocol lines ('.' decimal mark)."""
    def __len__(self) -> int: ...

def voxel(
    camera: Camera,
    numbers: _NumbersIn,
    xyz: _XyzIn,
    xy: _XyIn,
    use: Optional[_UseIn] = None,
    *,
    distance: _IntegerSetting = 5,
    decimals: _IntegerSetting = 11,
    frame: Optional[str] = None,
    crs: Optional[str] = None,
) -> Solutions:
    """The voxel method: three marked points, four solutions."""

def genetic(
    camera: Camera,
    numbers: _NumbersIn,
    xyz: _XyzIn,
    xy: _XyIn,
    use: Optional[_UseIn] = None,
    *,
    failures: _IntegerSetting = 15,
    distance: _IntegerSetting = 5,
    tolerance: _RealSetting = 0.0001,
    seed: Optional[int] = None,
    frame: Optional[str] = None,
    crs: Optional[str] = None,
) -> Solutions:
    """The genetic method: four marked points, two solutions; seed 0 .. 2**64 - 1, None: the clock."""

def minimal_set(
    camera: Camera,
    numbers: _NumbersIn,
    xyz: _XyzIn,
    xy: _XyIn,
    use: Optional[_UseIn] = None,
    *,
    tolerance: _RealSetting = 0.1,
    frame: Optional[str] = None,
    crs: Optional[str] = None,
) -> Solutions:
    """Least squares on four marked points: one solution."""

class Resection:
    """The final orientation of one photograph and its precision (angles in radians).

    Equal (and hashed alike) when every value is the same bits; pickles to such an object.
    """

    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __getstate__(self) -> Tuple[int, bytes]: ...
    def __setstate__(self, state: Tuple[int, bytes]) -> None: ...

    @property
    def R(self) -> np.ndarray[Tuple[Literal[3], Literal[3]], _F64]:
        """(3, 3) rotation, camera directions to object directions; R = Rx(omega) Ry(phi) Rz(kappa)."""
    @property
    def centre(self) -> np.ndarray[Tuple[Literal[3]], _F64]:
        """(3,) projection centre X0, Y0, Z0 [m]."""
    @property
    def centre_local(self) -> np.ndarray[Tuple[Literal[3]], _F64]:
        """(3,) the centre in the frame of R and the covariance (a geographic crs: east, north, up)."""
    @property
    def crs(self) -> Optional[str]:
        """The declared reference system's code, or None."""
    @property
    def object_frame(self) -> str:
        """The points' frame, "right" or "left"; for "left" the angles belong to (Y, X, Z)."""
    @property
    def row(self) -> np.ndarray[Tuple[Literal[12]], _F64]:
        """(12,) r11 .. r33, X0, Y0, Z0."""
    @property
    def omega(self) -> float:
        """Rotation about X [rad]."""
    @property
    def phi(self) -> float:
        """Rotation about Y [rad]."""
    @property
    def kappa(self) -> float:
        """Rotation about Z [rad]."""
    @property
    def has_precision(self) -> bool: ...
    @property
    def sigma0(self) -> Optional[float]:
        """A-posteriori sigma0 [px]; None with fewer than 4 used points."""
    @property
    def dof(self) -> int: ...
    @property
    def covariance(self) -> Optional[np.ndarray[Tuple[Literal[6], Literal[6]], _F64]]:
        """(6, 6): omega, phi, kappa [rad], X0, Y0, Z0 [m]; None without precision."""
    @property
    def std_dev(self) -> Optional[np.ndarray[Tuple[Literal[6]], _F64]]:
        """(6,) standard deviations: omega, phi, kappa [rad], X0, Y0, Z0 [m]; None without precision."""
    @property
    def numbers(self) -> _Numbers:
        """(n,) int64 point numbers, in the given order."""
    @property
    def residuals(self) -> np.ndarray[Tuple[int, Literal[2]], _F64]:
        """(n, 2) computed - measured [px] (y up); NaN behind the camera."""
    @property
    def standardised(self) -> _Vector:
        """(n,) standardised residuals; NaN where not tested."""
    @property
    def reliability(self) -> _F64:
        """(n, 3) redundancy number, minimal detectable error [px] (power 0.80) and the centre shift it causes undetected [m]; NaN where not defined."""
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
    def threshold(self) -> float:
        """The gross-error threshold [px] used."""
    @property
    def threshold_auto(self) -> bool:
        """True when that threshold was taken from the photograph's noise."""
    @property
    def confidence(self) -> float: ...
    @property
    def seed(self) -> int: ...
    @property
    def samples(self) -> int: ...
    @property
    def iterations(self) -> int: ...
    @property
    def p3p_rows(self) -> np.ndarray[Tuple[int, Literal[12]], _F64]:
        """(k, 12) P3P solutions, best first, with exactly three usable points."""
    @property
    def p3p_rms_px(self) -> _Vector:
        """(k,) RMS over the points not used [px]; NaN when none is in front."""
    @property
    def p3p_behind(self) -> np.ndarray[_N, np.dtype[np.int32]]:
        """(k,) points behind each P3P camera."""
    def protocol(self, decimal_separator: Literal[".", ","] = ".") -> list[str]:
        """The protocol lines the window writes for this orientation."""
    @property
    def camera(self) -> Optional[dict[str, Any]]:
        """With calibrate: c .. p2 (a field model's camera: its own names), 'estimated', 'std_dev',
        'not_determinable', 'warning'; else None."""

def resection(
    camera: Camera,
    numbers: _NumbersIn,
    xyz: _XyzIn,
    xy: _XyIn,
    use: Optional[_UseIn] = None,
    *,
    threshold: Optional[_RealSetting] = "auto",
    confidence: _RealSetting = 0.99,
    seed: Optional[int] = None,
    start: Optional[_StartIn] = None,
    calibrate: Optional[Sequence[str]] = None,
    frame: Optional[str] = None,
    crs: Optional[str] = None,
) -> Resection:
    """The final orientation over every marked point (use: numbers or a boolean mask)."""

def orient_many(
    cameras: Union[Camera, Sequence[Camera]],
    photos: Sequence[Tuple[_NumbersIn, _XyzIn, _XyIn]],
    *,
    threshold: Optional[_RealSetting] = "auto",
    confidence: _RealSetting = 0.99,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    errors: Literal["raise", "none"] = "raise",
) -> list[Optional[Resection]]:
    """resection() of many photographs on a thread pool, the GIL released.

    threads: 1 .. 1024, None: one per core. Photographs are named by their place
    in photos, counted from 1 ("Snímek 4: ..."); errors="none" gives None for a
    refused or failed photograph.
    """

class Surface:
    """A surface image points are mapped onto: a terrain model (Surface.from_file)
    or a plane (Surface.plane)."""

    @staticmethod
    def from_file(path: _Path, *, crs: Optional[str] = None) -> Surface:
        """The terrain model of a raster GDAL reads (GeoTIFF, ASCII grid, ...): heights at
        the cells' centres, bilinear between them, nodata cells holes. crs: the points'
        system ("EPSG:5514"); a model in another one is resampled into it."""
    @staticmethod
    def plane(*, z: Optional[float] = None, points: Optional[_XyzIn] = None) -> Surface:
        """A plane: Z = z, or the least-squares plane through points (n, 3), n >= 3 not on one line."""
    @property
    def kind(self) -> Literal["terrain", "plane"]: ...
    @property
    def normal(self) -> Optional[np.ndarray[Tuple[Literal[3]], _F64]]:
        """A plane's unit normal (None for a terrain model)."""
    @property
    def shape(self) -> Optional[Tuple[int, int]]:
        """A terrain model's (rows, columns) (None for a plane)."""
    def height_at(self, X: float, Y: float) -> float:
        """The surface's height at (X, Y); NaN outside a model, over a hole or on a vertical plane."""

def map_points(
    resection: Resection,
    camera: Camera,
    xy: _XyIn,
    surface: Surface,
    *,
    image_sigma: Optional[float] = None,
    surface_sigma: float = 0.0,
    sigma_limit: float = 1.0,
) -> Tuple[np.ndarray[Tuple[int, Literal[3]], _F64], np.ndarray[Tuple[int, Literal[3], Literal[3]], _F64]]:
    """Object coordinates (n, 3) [m] of measured image points xy (n, 2) [px, x right, y down,
    lens distortion included] on `surface`, through the final orientation `resection` of a
    photograph of `camera`, and their covariances (n, 3, 3) [m^2]: the orientation's
    (interior parameters included where estimated), the image points' (sigma0, or
    image_sigma [px]) and the surface's own (surface_sigma [m]: vertical for a terrain
    model, along the normal for a plane). A ray that meets no surface gives NaN rows;
    without precision (three points) the covariances are NaN.
    """
