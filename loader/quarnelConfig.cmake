# SPDX-License-Identifier: MIT
# find_package(quarnel CONFIG): the imported target quarnel::quarnel, libquarnel and quarnel.h.
include("${CMAKE_CURRENT_LIST_DIR}/quarnelTargets.cmake")
