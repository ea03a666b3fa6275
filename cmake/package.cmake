# The Debian package, made by scripts/package with CPack: the files of the install rules,
# with the libraries' packages found by dpkg-shlibdeps.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kromo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "kromo")
set(CPACK_PACKAGE_CONTACT "kromo developers <developers@kromo.jp>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "schedule book with a Japanese interface")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kromo keeps appointments in one database file and shows a period of 7 to 90 days\n\
as one page, each day a grid of half-hour columns with its appointments in colour.")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KROMO_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the linked libraries: the page's font, the web view's own process, the window
# system's plugin, and Qt's Japanese texts for the standard buttons and dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-ipafont-gothic, libqt6webenginecore6-bin, qt6-qpa-plugins, qt6-translations-l10n")
# Titles may hold emoji, which the Japanese font has no pictures for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
include(CPack)
