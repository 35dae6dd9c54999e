"""The Python module as a Python package, built by the CMake build through
scikit-build, with nothing fetched:

    python3 -m venv --system-site-packages env && env/bin/pip install --no-build-isolation .
    python3 -m build --wheel --no-isolation

The wheel holds the package alone (the module linked with the static C
library); the program and the C library install with CMake.
"""

import re
from pathlib import Path

from skbuild import setup

# The version has one home, project(VERSION) in CMakeLists.txt, which the
# library, the program and the manual take too.
cmake_lists = (Path(__file__).parent / "CMakeLists.txt").read_text()
version = re.search(r"project\(specgate VERSION ([0-9.]+)", cmake_lists).group(1)

setup(
    name="specgate",
    version=version,
    description="The exact spectral gate of the specgate program, for numpy arrays and WAV files",
    license="MIT",
    packages=["specgate"],
    package_dir={"": "python"},
    python_requires=">=3.9",
    install_requires=["numpy"],
    # CMake installs the package under python/ of its prefix, where
    # package_dir says it is; scikit-build passes this interpreter as
    # Python_EXECUTABLE.
    cmake_install_dir="python",
    cmake_args=["-DSPECGATE_PYTHON=ON", "-DBUILD_TESTING=OFF", "-DSPECGATE_PYTHON_INSTALL_DIR=."],
    cmake_install_target="install-python-package",
)
