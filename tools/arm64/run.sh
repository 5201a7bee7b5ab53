#!/usr/bin/env bash
# Runs a 64-bit ARM program on this machine under qemu-user. The root is this machine's own: the
# :arm64 libraries are installed there beside the amd64 ones (multiarch). Not the cross
# toolchain's /usr/aarch64-linux-gnu, whose loader, mixed with the multiarch C library, leaves
# JUCE's programs spinning in thread creation.
exec qemu-aarch64-static -L / "$@"
