# The fuzz entries as one library, for the fuzz targets and for the regression replay of the
# normal build. kromo_fuzz_entries(name) makes it under `name`.
function(kromo_fuzz_entries name)
    set(dir "${PROJECT_SOURCE_DIR}/fuzz")
    add_library(${name} STATIC
        "${dir}/support.cpp" "${dir}/settings_read.cpp" "${dir}/rewrite_settings.cpp" "${dir}/route.cpp"
        "${dir}/jet_like.cpp" "${dir}/jet_file.cpp" "${dir}/page.cpp" "${dir}/ical_import.cpp"
        "${dir}/subscription_read.cpp" "${dir}/discovery_answer.cpp"
        "${PROJECT_SOURCE_DIR}/tests/support/fakes.cpp")
    # The tests' fakes at the platform seams serve the entries too.
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_options(${name} PRIVATE ${KROMO_WARNINGS})
    target_link_libraries(${name} PUBLIC view settings interop interop_subscription interop_dav store jet_reader platform common Qt6::Widgets)
endfunction()

# Each target's name, the folder of its seeds and stored crashes, and its entry function.
set(KROMO_FUZZ_TARGETS
    settings_read settingsRead
    load_settings loadSettings
    rewrite_settings rewriteSettingsFile
    route route
    jet_like jetLike
    jet_header jetHeader
    open_database openDatabase
    page page
    ical_import icalImport
    subscription_read subscriptionRead
    discovery_answer discoveryAnswer)
