"""Hypothesis profiles: `ci` (chosen when CI is set) is derandomised and
keeps no database, so a CI run is reproducible; `dev` keeps its examples
under build/.  HYPOTHESIS_PROFILE picks one explicitly.  No deadline: the
sanitizer build runs the same tests several times slower."""

import os
import pathlib

from hypothesis import settings
from hypothesis.database import DirectoryBasedExampleDatabase

_build = pathlib.Path(__file__).resolve().parent.parent / "build"

settings.register_profile("ci", derandomize=True, database=None, deadline=None,
                          print_blob=True)
settings.register_profile(
    "dev", deadline=None,
    database=DirectoryBasedExampleDatabase(str(_build / "hypothesis")))
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE",
                                     "ci" if os.environ.get("CI") else "dev"))
