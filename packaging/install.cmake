# Install rules and the .deb package (included by the top CMakeLists.txt).
#
#   cmake --install build --prefix /usr/local     # or any other prefix
#   (cd build && cpack -G DEB)                     # build/velk-miner_<version>_<arch>.deb
#
# Layout under the prefix:
#   bin/velk-miner
#   share/velk-miner/{idl,images,docs,wordlist}/   the program's resources
#   share/doc/velk-miner/README.md
#   share/applications/velk-miner.desktop, share/metainfo/org.velk.VelkMiner.metainfo.xml
#   share/icons/hicolor/<size>/apps/velk-miner.png
#   lib/systemd/system/velk-miner@.service, lib/sysusers.d, lib/tmpfiles.d
include(GNUInstallDirs)

set(VELK_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/velk-miner")
# The installed program finds its data directory from its own directory.
file(RELATIVE_PATH VELK_DATA_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/velk-miner")
set_property(SOURCE src/core/config/resources.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VELK_INSTALLED_DATA_DIR="${VELK_DATA_FROM_BIN}")

install(TARGETS velk-miner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY resources/ DESTINATION ${VELK_INSTALL_DATA_DIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velk-miner)

install(FILES packaging/velk-miner.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/org.velk.VelkMiner.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# systemd looks in <prefix>/lib/systemd/system for /usr and /usr/local alike.
install(FILES packaging/systemd/velk-miner@.service DESTINATION lib/systemd/system)
install(FILES packaging/systemd/sysusers.conf DESTINATION lib/sysusers.d RENAME velk-miner.conf)
install(FILES packaging/systemd/tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME velk-miner.conf)

# ---------------------------------------------------------------- .deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velk-miner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VELK Miner & Wallet developers")
set(CPACK_PACKAGE_CONTACT "VELK Miner & Wallet developers <velk-miner@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mine VELK on Solana and keep a small SOL and VELK wallet")
set(CPACK_PACKAGE_DESCRIPTION "A desktop program that mines VELK, a proof-of-work token on Solana, on as \
many threads as you choose, claims each reward on-chain and keeps local wallets with recovery phrases, \
balances, transfers and priority fees. velk-miner --headless mines without a display; velk-miner@.service \
runs one miner per wallet.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
# Libraries the program links come from dpkg-shlibdeps; TLS needs the CA store.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
# Loaded at run time when present: QR codes, and the emoji of the log lines.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqrencode4, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
