#!/bin/sh
# The demo's stand-in for the product installer: the swarm serves this file
# (padded with data after the script) as VI2011_x64.exe.
echo
echo "    [demo installer] started as: $0 $*"
echo "    [demo installer] installing Tessaral Antivirus (a demo: nothing is installed)..."
sleep 3
echo "    [demo installer] done, exit code 10080 (installed)"
# Exit statuses are 8 bits here; the layer reads the installer's full code from this descriptor.
if [ -n "${WIN32_LAYER_EXIT_CODE_FD:-}" ]; then echo 10080 > "/dev/fd/$WIN32_LAYER_EXIT_CODE_FD"; fi
exit 0
