# The tile engine (src/engine.cpp); lirvek._render and lirvek._mask call it.
from collections.abc import Sequence
from typing import Any

import numpy as np
from numpy.typing import NDArray

TILE: tuple[int, int]
TILES_PER_WORKER: int

def render(program: Sequence[tuple[Any, ...]], description: tuple[Any, ...], out: Any,
           threads: int, tile: tuple[int, int] | None = ..., tiles_per_worker: int = ...,
           fresh: bool = ...) -> None: ...
def chosen_tile(program: Sequence[tuple[Any, ...]], description: tuple[Any, ...], threads: int,
                tiles_per_worker: int = ...) -> tuple[int, int]: ...
def polygon_mask(vertices: NDArray[np.float64] | None, vertex_x: NDArray[np.float64] | None,
                 vertex_y: NDArray[np.float64] | None, grid_x: NDArray[np.float64],
                 grid_y: NDArray[np.float64], out: Any, threads: int,
                 points_per_worker: int = ...) -> NDArray[np.uint8]: ...
def measure(shapes: tuple[Any, ...], description: tuple[Any, ...], image: Any, mask: Any,
            weights: Any, nodata: float | None, wants: tuple[str, ...], threads: int,
            tile: tuple[int, int] | None = ...) -> NDArray[np.float64]: ...
def frame_components(description: tuple[Any, ...], start: int, stop: int,
                     wanted: Sequence[int]) -> tuple[NDArray[np.float64], ...]: ...
def mapping_components(description: tuple[Any, ...], start: int, stop: int,
                       jacobian: bool) -> tuple[NDArray[np.float64], ...]: ...
def new_image(rows: int, cols: int) -> tuple[NDArray[np.float64], bool]: ...
def simd_target() -> str: ...
