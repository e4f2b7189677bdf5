# The library's layers, each a static library of its own with its own include
# scope. A module's scope is a directory of the build tree holding a link to
# its source folder only; a module sees the folders of the modules it depends
# on (transitively) and nothing else, so an include of a layer above, or of a
# sibling it does not depend on, fails to compile. docs/architecture.md has the
# picture; scripts/check-layers.sh checks what the scopes cannot (relative
# includes, OS and toolkit headers outside their folders).
#
#   entry      exports, dispatcher, configuration loading
#   views      the window dialog host: fltk | win32 (only the entry picks it)
#   business   cards, query, invoice, auxiliary, monitoring
#   dialogs    dialog logic and the scripted cashier; render: cairo | gdi
#   services   center, journal, http, store; report (the report model)
#   messages   envelope, records, serializer
#   base       common: text, JSON, Base64, dates, settings, invoke request
#   platform   OS services: posix | win32

set(VORLA_SCOPES_DIR ${PROJECT_BINARY_DIR}/scopes)

# The layers from the bottom up. A module may depend on modules of its own
# layer (declared siblings) and of the layers below; the views sit above the
# business handlers so that only the exports' layer picks them.
set(VORLA_LAYERS platform base messages services dialogs business views entry)

# vorla_module(<name> LAYER <layer> SOURCES <files> [DEPENDS <modules>] [LIBRARIES <libraries>])
# builds vorla_<name> from src/<name>; <name> is also the folder its headers are
# included by ("<name>/x.h").
function(vorla_module name)
  cmake_parse_arguments(M "" "LAYER" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  list(FIND VORLA_LAYERS "${M_LAYER}" rank)
  if(rank LESS 0)
    message(FATAL_ERROR "module ${name}: unknown layer \"${M_LAYER}\" (${VORLA_LAYERS})")
  endif()
  foreach(dep IN LISTS M_DEPENDS)
    if(NOT TARGET vorla_${dep})
      message(FATAL_ERROR "module ${name} depends on ${dep}, which is not declared before it")
    endif()
    get_target_property(dep_rank vorla_${dep} VORLA_LAYER_RANK)
    if(dep_rank GREATER rank)
      message(FATAL_ERROR "module ${name} (layer ${M_LAYER}) depends on ${dep}, a layer above it")
    endif()
  endforeach()
  set(scope ${VORLA_SCOPES_DIR}/${name})
  file(MAKE_DIRECTORY ${scope})
  if(NOT EXISTS ${scope}/${name})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${scope}/${name} SYMBOLIC)
  endif()
  add_library(vorla_${name} STATIC ${M_SOURCES})
  set_target_properties(vorla_${name} PROPERTIES VORLA_LAYER_RANK ${rank})
  target_include_directories(vorla_${name} PUBLIC ${scope})
  target_compile_options(vorla_${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  set(deps "")
  foreach(dep IN LISTS M_DEPENDS)
    list(APPEND deps vorla_${dep})
  endforeach()
  target_link_libraries(vorla_${name} PUBLIC ${deps} ${M_LIBRARIES})
endfunction()

# Sources of one folder (not its subfolders).
function(vorla_sources out)
  set(all "")
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# ---- what differs by platform: the OS layer, the views' toolkit, the renderer ----
if(WIN32)
  vorla_sources(platform_sources platform/win32)
  vorla_sources(view_sources views views/win32)
  vorla_sources(render_sources render/gdi)
  set(platform_libraries wininet ws2_32 winspool Threads::Threads)
  set(view_libraries user32 gdi32 comdlg32 imm32)
  set(render_libraries gdi32 winspool)
else()
  vorla_sources(platform_sources platform/posix)
  vorla_sources(view_sources views views/fltk)
  vorla_sources(render_sources render/cairo)
  set(platform_libraries CURL::libcurl Cups::Cups Threads::Threads ${CMAKE_DL_LIBS})
  set(view_libraries ${FLTK_STATIC_LIBRARY} PkgConfig::XFT X11::X11)
  set(render_libraries PkgConfig::REPORT_RENDER)
endif()

vorla_module(platform LAYER platform SOURCES ${platform_sources} LIBRARIES ${platform_libraries})
# The generated vorla/version.h and the public header are seen from the base up.
target_include_directories(vorla_platform PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)

vorla_sources(s common)
vorla_module(common LAYER base SOURCES ${s} DEPENDS platform)
vorla_sources(s messages)
vorla_module(messages LAYER messages SOURCES ${s} DEPENDS common LIBRARIES pugixml::pugixml)

# Services, the report model.
vorla_sources(s journal)
vorla_module(journal LAYER services SOURCES ${s} DEPENDS common)
vorla_sources(s http)
vorla_module(http LAYER services SOURCES ${s} DEPENDS journal)
vorla_sources(s center)
vorla_module(center LAYER services SOURCES ${s} DEPENDS messages journal LIBRARIES pugixml::pugixml ZLIB::ZLIB)
vorla_sources(s store)
vorla_module(store LAYER services SOURCES ${s} DEPENDS messages LIBRARIES SQLite::SQLite3)
vorla_sources(s report)
vorla_module(report LAYER services SOURCES ${s} DEPENDS messages LIBRARIES pugixml::pugixml)

# Dialog logic and the scripted cashier; the renderer of the reports.
vorla_sources(s dialogs)
vorla_module(dialogs LAYER dialogs SOURCES ${s} DEPENDS report messages)
vorla_module(render LAYER dialogs SOURCES ${render_sources} DEPENDS report LIBRARIES ${render_libraries})
# The window dialog host: the views of the toolkit.
vorla_module(views LAYER views SOURCES ${view_sources} DEPENDS dialogs render LIBRARIES ${view_libraries})

# Business handlers.
vorla_sources(s cards)
vorla_module(cards LAYER business SOURCES ${s} DEPENDS dialogs center http journal messages)
vorla_sources(s query)
vorla_module(query LAYER business SOURCES ${s} DEPENDS cards dialogs center journal messages)
vorla_sources(s invoice)
vorla_module(invoice LAYER business SOURCES ${s} DEPENDS dialogs render report center http journal messages)
vorla_sources(s auxiliary)
vorla_module(auxiliary LAYER business SOURCES ${s} DEPENDS center http messages)
vorla_sources(s monitoring)
vorla_module(monitoring LAYER business SOURCES ${s} DEPENDS store center http journal messages)

# The exports' layer: dispatcher, configuration loading, the call entry. The
# exports themselves (exports.cpp) are the shared library's only source.
vorla_sources(s entry)
list(REMOVE_ITEM s ${PROJECT_SOURCE_DIR}/src/entry/exports.cpp)
vorla_module(entry LAYER entry SOURCES ${s} DEPENDS cards query invoice auxiliary monitoring views)
