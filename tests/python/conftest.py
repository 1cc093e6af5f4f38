import os
import pathlib

import pytest

SOURCE = pathlib.Path(os.environ.get("ROLBENCH_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"


@pytest.fixture
def examples():
    return EXAMPLES


@pytest.fixture
def binary():
    path = os.environ.get("ROLBENCH_BINARY")
    if not path:
        pytest.skip("ROLBENCH_BINARY names the utility built beside the module")
    return path
