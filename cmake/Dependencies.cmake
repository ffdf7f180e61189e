# Library dependencies of the product beyond Cairo. One block per library;
# subsystems add theirs here.

# TIFF file queries (platform/codecs/tiff_info.cpp).
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
target_link_libraries(vellumark PRIVATE PkgConfig::LIBTIFF)

# Fonts and text drawing (platform/drawing/fonts.cpp).
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo fontconfig)
target_link_libraries(vellumark PRIVATE PkgConfig::PANGOCAIRO)

# xxHash: content hashes of bitmaps (the paint cache).
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
target_link_libraries(vellumark PRIVATE PkgConfig::XXHASH)

# GTK 3: the on-screen window backend (platform/windowing/gtk_window.cpp) and the
# desktop clipboard (platform/windowing/clipboard_gtk.cpp).
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(vellumark PRIVATE PkgConfig::GTK3)

# zstd: compressed in-memory copies of images (undo history).
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
target_link_libraries(vellumark PRIVATE PkgConfig::ZSTD)

# Image codecs (platform/codecs/): JPEG, PNG and GIF; TIFF comes from the
# libtiff block above.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
find_package(GIF REQUIRED)
target_link_libraries(vellumark PRIVATE PkgConfig::LIBJPEG PkgConfig::LIBPNG GIF::GIF)

# Little CMS 2: embedded ICC profiles to sRGB (platform/codecs/color_management.cpp).
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(vellumark PRIVATE PkgConfig::LCMS2)

# libcurl: URL loading and the FTP session (platform/network/).
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vellumark PRIVATE PkgConfig::LIBCURL)

# SQLite: database fields over a BLOB cell (platform/database/).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(vellumark PRIVATE PkgConfig::SQLITE3)

# CUPS: print jobs (platform/printing/); the GTK print dialog comes with
# gtk+-unix-print.
find_package(Cups REQUIRED)
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
target_link_libraries(vellumark PRIVATE Cups::Cups PkgConfig::GTK3_UNIX_PRINT)

# Optional codecs (platform/codecs/<name>_codec.cpp): each is built when its
# library is installed (scripts/setup.sh installs them) and left out, with
# its source file, when not.
function(vellumark_optional_codec name define)
  pkg_check_modules(${name} IMPORTED_TARGET ${ARGN})
  string(TOLOWER ${name} file)
  set(source ${CMAKE_SOURCE_DIR}/src/platform/codecs/${file}_codec.cpp)
  if(${name}_FOUND)
    target_link_libraries(vellumark PRIVATE PkgConfig::${name})
    target_compile_definitions(vellumark PRIVATE ${define})
  else()
    message(STATUS "${name} not found: ${file} images are not read or written")
    set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endfunction()
vellumark_optional_codec(WEBP VELLUMARK_HAVE_WEBP libwebp libwebpdemux libwebpmux)
vellumark_optional_codec(AVIF VELLUMARK_HAVE_AVIF libavif)
vellumark_optional_codec(JXL VELLUMARK_HAVE_JXL libjxl)
# HEIF/HEIC: our own container reader (heif_container.cpp, always built)
# with libde265 decoding the HEVC images.
vellumark_optional_codec(HEIF VELLUMARK_HAVE_HEIF libde265)
