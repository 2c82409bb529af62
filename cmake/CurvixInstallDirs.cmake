# Where everything is installed, relative to the prefix, in Debian's layout:
# the program in bin, the effect module it loads in a folder of the package's
# own under lib, the frei0r filter in the folder every frei0r host searches,
# the manual page, the editors' panels and the documentation under share. The
# packages, the install rules and the tool's search for its module all read
# these.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(CURVIX_BIN_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
# Not CMAKE_INSTALL_LIBDIR: with the prefix /usr that is the multiarch folder,
# and a package's private modules live in lib/<package>.
set(CURVIX_MODULE_INSTALL_DIR lib/curvix)
# Where Debian's ffmpeg, MLT, Kdenlive and Shotcut look for frei0r filters
# without being told (not the multiarch folder: they do not look there).
set(CURVIX_FREI0R_INSTALL_DIR lib/frei0r-1)
# The editors' own folders for a filter's panel: Kdenlive's effect
# descriptions, and Shotcut's filter panels (one folder each; Shotcut reads no
# other).
set(CURVIX_KDENLIVE_EFFECTS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/kdenlive/effects)
set(CURVIX_SHOTCUT_PANEL_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/shotcut/qml/filters/curvix)
set(CURVIX_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/curvix)
set(CURVIX_MAN1_INSTALL_DIR ${CMAKE_INSTALL_MANDIR}/man1)

# The module's folder as the installed program reaches it from its own.
file(RELATIVE_PATH CURVIX_MODULE_DIR_FROM_BIN /${CURVIX_BIN_INSTALL_DIR} /${CURVIX_MODULE_INSTALL_DIR})

# The prefix the Debian package installs into, and so the paths its manual
# page and guide name.
set(CURVIX_PACKAGE_PREFIX /usr)
