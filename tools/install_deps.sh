#!/bin/sh
# Installs the Debian packages the build, the tests, the fuzz targets and the
# Python module (pybind11, NumPy, pandas, matplotlib, pytest) need,
# where they are missing. LAPACK and BLAS are OpenBLAS's: with libopenblas-dev
# (and its libopenblas0-pthread) installed, Debian's alternatives serve
# liblapack.so.3 and libblas.so.3 from it, so the spline fit's blocked
# factorisation runs on its multithreaded kernels. libsleef-dev gives the
# vector logarithm of the spline kernel sums. libceres-dev (Ceres Solver 2.1, with
# glog, gflags, SuiteSparse and ATLAS, whose BLAS ranks below OpenBLAS in the
# alternatives) solves the Magic Formula fit.
set -eu
need=""
for pkg in g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev liblapack-dev libblas-dev \
    libopenblas-dev libopenblas0-pthread libsleef-dev libceres-dev clang libclang-rt-14-dev \
    python3 python3-dev pybind11-dev python3-numpy python3-pandas python3-matplotlib python3-pytest; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
fi
