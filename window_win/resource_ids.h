// Numbers of the window's resources, shared by varnick.rc and the code.
#pragma once

#define IDI_VARNICK 1
#define IDD_SELECT_DIRECTORY 100
#define IDC_DIRECTORY_LABEL 101
#define IDC_DIRECTORY 102
#define IDC_BROWSE 103
#define IDC_NAMES_LABEL 104
#define IDC_NAMES 105
#define IDD_EMULATOR_COMMAND 110
#define IDC_COMMAND_PROMPT 111
#define IDC_COMMAND 112
