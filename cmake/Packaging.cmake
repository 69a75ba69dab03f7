# The Debian package: `cpack -G DEB` in the build folder makes
# vexlune_<version>_<arch>.deb from the install rules.
#
# The codec libraries are opened at run time (src/binding), so the package
# tooling cannot see them: they are listed here by hand, with the GStreamer
# plug-ins that Qt Multimedia's preview plays through. Everything linked
# (Qt 6 base, widgets, network and multimedia) comes from dpkg-shlibdeps;
# the window system plug-ins Qt loads are named too, for the same reason.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vexlune developers <vexlune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter for video and audio files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Converts lists of video and audio files into one output format at a time,\nwith a window (vexlune) and from the command line (vexlune-batch,\nvexlune-transcode).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libavcodec-extra59 | libavcodec59, libavformat59, libavutil57, libswscale6, libswresample4, libavfilter8, qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-pulseaudio | gstreamer1.0-alsa")
set(CPACK_STRIP_FILES ON)
include(CPack)
