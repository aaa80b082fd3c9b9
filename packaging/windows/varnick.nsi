; The Windows installer: Varnick.exe, varnick-split.exe, quarnel-load.exe and quarnel.dll with
; README.txt and the licence (the zip's files), the developer files as an optional part, a
; Start-menu entry, and an uninstaller listed in Apps & Features. scripts/package-windows.sh
; builds it from the zip's staged folder:
;   makensis -WX -DVERSION=1.0.0 -DCOPYRIGHT="LICENSE's copyright line" -DSTAGE=DIR
;            -DICON=varnick.ico -DOUTFILE=setup.exe varnick.nsi
; Running it:
;   setup.exe                     for this user, no administrator needed:
;                                 %LOCALAPPDATA%\Programs\Varnick, listed under HKCU
;   setup.exe /AllUsers           for every user of the machine (from an elevated prompt):
;                                 Program Files\Varnick, listed under HKLM
;   setup.exe /S /D=C:\Tools\Varnick   silently, into that folder (/D= comes last, unquoted)
;   setup.exe /AddToPath          with the part that puts the folder on PATH ticked (it is not
;                                 by default): the user's PATH, or the machine's with /AllUsers
; Win+R finds Varnick by its App Paths entry either way.
; Uninstall.exe /S removes silently what was installed; the settings (%APPDATA%\Tolmar.ini)
; stay, as they are the user's.
; Neither replaces nor removes the programs while Varnick runs: each asks the user to close it,
; and in silent mode fails with exit status 2 instead. A file that cannot be replaced or removed
; fails the run too (status 2), and an uninstall that fails keeps Uninstall.exe and the Apps &
; Features entry, so it can be run again.

Unicode true
!ifdef SIGN  ; a script that signs the file it is given (scripts/package-windows.sh)
  !uninstfinalize 'bash "${SIGN}" "%1"' = 0
  !finalize 'bash "${SIGN}" "%1"' = 0
!endif
Target amd64-unicode  ; the programs are 64-bit, so is their installer
SetCompressor /SOLID lzma
SetDateSave off  ; no build times inside: the same files make the same installer
ManifestDPIAware true
RequestExecutionLevel user  ; /AllUsers checks for an administrator itself
AllowSkipFiles off  ; a program file in use fails the install instead of keeping the old one

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PRODUCT Varnick
!define PUBLISHER "The Varnick developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define WINDOW_CLASS VarnickWindow  ; the class Varnick.exe registers for its main window
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\Varnick.exe"
!define USER_ENVIRONMENT_KEY "Environment"
!define MACHINE_ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${PRODUCT} ${VERSION} setup"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "${COPYRIGHT}"

; The files, listed once: each list is installed by File and removed by Delete.
!macro ProgramFiles ACTION
  !insertmacro ${ACTION} Varnick.exe
  !insertmacro ${ACTION} varnick-split.exe
  !insertmacro ${ACTION} quarnel-load.exe
  !insertmacro ${ACTION} quarnel.dll
  !insertmacro ${ACTION} README.txt
  !insertmacro ${ACTION} LICENSE.txt
!macroend
!macro DeveloperFiles ACTION
  !insertmacro ${ACTION} quarnel.h
  !insertmacro ${ACTION} quarnel.lib
  !insertmacro ${ACTION} quarnel.def
!macroend
!macro InstallFile NAME
  File "${STAGE}/${NAME}"
!macroend
!macro RemoveFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\Varnick.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

Var AllUsers  ; 1 for a machine install, else empty

; Quits with ERROR_ELEVATION_REQUIRED unless the process runs as an administrator.
!macro RequireAdministrator
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Installing or removing ${PRODUCT} for all users needs an administrator: \
      run it from an elevated prompt (or install without /AllUsers, for yourself only)." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

; Waits until no Varnick window is open, asking the user to close it; sets the error flag when
; the user cancels instead (at once in silent mode).
!macro CloseVarnickFunction PREFIX
Function ${PREFIX}CloseVarnick
  ClearErrors
  FindWindow $0 "${WINDOW_CLASS}"
  ${DoWhile} $0 != 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it, then click Retry." \
      /SD IDCANCEL IDRETRY retry
    DetailPrint "${PRODUCT} is running: close it and run this again."
    SetErrors
    Return
  retry:
    FindWindow $0 "${WINDOW_CLASS}"
  ${Loop}
FunctionEnd
!macroend
!insertmacro CloseVarnickFunction ""
!insertmacro CloseVarnickFunction "un."

; Ends the run with exit status 2 unless no Varnick window is open (or the user closed it).
!macro RequireVarnickClosed PREFIX
  Call ${PREFIX}CloseVarnick
  ${If} ${Errors}
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

; ---- PATH: the user's, or the machine's for /AllUsers ----------------------------------------
; A string here holds NSIS_MAX_STRLEN - 1 characters: a longer PATH cannot be read whole, and
; one that would grow past that is left as it is, never cut short.
!define PATH_LIMIT_TEXT "PATH is too long for this installer to change"

!macro PathFunctions PREFIX
; $R0: the PATH value; $R1: "ok", "missing" (no value) or "too long" (one it cannot read whole).
Function ${PREFIX}ReadPath
  ClearErrors
  ${If} $AllUsers == 1
    ReadRegStr $R0 HKLM "${MACHINE_ENVIRONMENT_KEY}" Path
  ${Else}
    ReadRegStr $R0 HKCU "${USER_ENVIRONMENT_KEY}" Path
  ${EndIf}
  StrCpy $R1 ok
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  ; Empty for a missing value and for one too long alike: the value's name tells them apart.
  StrCpy $R1 missing
  StrCpy $R2 0
  ${Do}
    ${If} $AllUsers == 1
      EnumRegValue $R3 HKLM "${MACHINE_ENVIRONMENT_KEY}" $R2
    ${Else}
      EnumRegValue $R3 HKCU "${USER_ENVIRONMENT_KEY}" $R2
    ${EndIf}
    ${If} $R3 == Path
      StrCpy $R1 "too long"
      ${ExitDo}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${LoopUntil} $R3 == ""
FunctionEnd

; Writes $R0 as the PATH value (none when empty) and tells running programs.
Function ${PREFIX}WritePath
  ${If} $AllUsers == 1
  ${AndIf} $R0 == ""
    DeleteRegValue HKLM "${MACHINE_ENVIRONMENT_KEY}" Path
  ${ElseIf} $AllUsers == 1
    WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT_KEY}" Path $R0
  ${ElseIf} $R0 == ""
    DeleteRegValue HKCU "${USER_ENVIRONMENT_KEY}" Path
  ${Else}
    WriteRegExpandStr HKCU "${USER_ENVIRONMENT_KEY}" Path $R0
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

; $R4: PATH ($R0) without the entries that name $INSTDIR (with or without a final \), every
; other entry kept as it was, empty ones too; $R5: 1 if there was one, else 0.
Function ${PREFIX}RemovePathEntry
  StrCpy $R4 ""
  StrCpy $R5 0
  StrCpy $R6 $R0  ; what is left to read
  StrCpy $R9 0    ; entries kept
  ${Do}
    StrCpy $R7 0
    ${Do}
      StrCpy $R8 $R6 1 $R7
      ${If} $R8 == ";"
      ${OrIf} $R8 == ""
        ${ExitDo}
      ${EndIf}
      IntOp $R7 $R7 + 1
    ${Loop}
    StrCpy $R3 $R8   ; what ends the entry: ";" or the end
    StrCpy $R8 $R6 $R7
    IntOp $R7 $R7 + 1
    StrCpy $R6 $R6 "" $R7
    ${If} $R8 == $INSTDIR
    ${OrIf} $R8 == "$INSTDIR\"
      StrCpy $R5 1
    ${ElseIf} $R9 == 0
      StrCpy $R4 $R8
      IntOp $R9 $R9 + 1
    ${Else}
      StrCpy $R4 "$R4;$R8"
      IntOp $R9 $R9 + 1
    ${EndIf}
  ${LoopUntil} $R3 == ""
FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

; Adds $INSTDIR at the end of PATH, unless it is there already; the entry remembers that it was
; added, for the uninstaller. A PATH too long is left as it is, with a message.
Function AddToPath
  Call ReadPath
  ${If} $R1 == "too long"
    MessageBox MB_ICONINFORMATION "${PATH_LIMIT_TEXT}, so it was left as it is: add $INSTDIR to it \
      yourself to run varnick-split and quarnel-load from any folder." /SD IDOK
    DetailPrint "${PATH_LIMIT_TEXT}: left as it is."
    Return
  ${EndIf}
  Call RemovePathEntry
  ${If} $R5 == 1
    DetailPrint "$INSTDIR is on PATH already."
    Return
  ${EndIf}
  StrLen $R2 $R0
  StrLen $R3 $INSTDIR
  IntOp $R2 $R2 + $R3
  IntOp $R2 $R2 + 1  ; the ";"
  ${If} $R2 >= ${NSIS_MAX_STRLEN}
    MessageBox MB_ICONINFORMATION "${PATH_LIMIT_TEXT} with $INSTDIR added, so it was left as it is: \
      add $INSTDIR to it yourself to run varnick-split and quarnel-load from any folder." /SD IDOK
    DetailPrint "${PATH_LIMIT_TEXT}: left as it is."
    Return
  ${EndIf}
  ; Always with a ";" before it, so that taking it off again gives back PATH as it was.
  ${If} $R0 == ""
    StrCpy $R0 $INSTDIR
  ${Else}
    StrCpy $R0 "$R0;$INSTDIR"
  ${EndIf}
  Call WritePath
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" AddedToPath 1
  DetailPrint "Added $INSTDIR to PATH."
FunctionEnd

; Takes $INSTDIR off PATH again if the installer put it there.
Function un.RemoveFromPath
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" AddedToPath
  ${If} $0 != 1
    Return
  ${EndIf}
  Call un.ReadPath
  ${If} $R1 == "too long"
    DetailPrint "${PATH_LIMIT_TEXT}: remove $INSTDIR from it yourself."
    Return
  ${EndIf}
  Call un.RemovePathEntry
  ${If} $R5 == 1
    StrCpy $R0 $R4
    Call un.WritePath
  ${EndIf}
FunctionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AllUsers" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    !insertmacro RequireAdministrator
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  !insertmacro RequireVarnickClosed ""
  Call ReadComponentOptions
  ; No InstallDir, so an empty $INSTDIR means no /D=: the folder of an earlier install of the
  ; same kind, else the usual one.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" InstallLocation
  ${EndIf}
  ${If} $INSTDIR == ""
  ${AndIf} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${ElseIf} $INSTDIR == ""
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd

Section "Varnick (required)"
  SectionIn RO
  ; Again, as it may have been started while the pages were shown.
  !insertmacro RequireVarnickClosed ""
  SetOutPath "$INSTDIR"
  !insertmacro ProgramFiles InstallFile
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Varnick.exe" "" "$INSTDIR\Varnick.exe" 0
SectionEnd

Section "Developer files (quarnel.h, quarnel.lib, quarnel.def)"
  SetOutPath "$INSTDIR"
  !insertmacro DeveloperFiles InstallFile
SectionEnd

Section /o "Add the command-line programs to PATH" PathSection
  Call AddToPath
SectionEnd

; /AddToPath ticks the PATH part, for a silent install.
Function ReadComponentOptions
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AddToPath" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${PathSection}
  ${EndIf}
FunctionEnd

; Last, so that the size counts every part installed.
Section "-Apps & Features entry"
  WriteRegStr SHCTX "${APP_PATHS_KEY}" "" "$INSTDIR\Varnick.exe"
  WriteRegStr SHCTX "${APP_PATHS_KEY}" Path "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\Varnick.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\Uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

; A machine install is the one whose entry under HKLM names this folder; anything else was
; installed for this user.
Function un.onInit
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    !insertmacro RequireAdministrator
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  !insertmacro RequireVarnickClosed "un."
FunctionEnd

; Removes the installed files one by one, so that anything else in the folder stays (and the
; folder with it); the settings in %APPDATA% are never touched. When a file cannot be removed
; (a program of ours still runs), the uninstaller, its entry and the shortcut stay, and the run
; fails: the user can close the program and uninstall again.
Section "Uninstall"
  !insertmacro RequireVarnickClosed "un."
  ClearErrors
  !insertmacro ProgramFiles RemoveFile
  !insertmacro DeveloperFiles RemoveFile
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "Some of ${PRODUCT}'s files in $INSTDIR are in use and were not removed. \
      Close ${PRODUCT}'s programs and uninstall again." /SD IDOK
    DetailPrint "Files in use were not removed: close ${PRODUCT}'s programs and uninstall again."
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "${SHORTCUT}"
  Call un.RemoveFromPath
  ReadRegStr $0 SHCTX "${APP_PATHS_KEY}" ""
  ${If} $0 == "$INSTDIR\Varnick.exe"
    DeleteRegKey SHCTX "${APP_PATHS_KEY}"
  ${EndIf}
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ${If} $AllUsers != 1
    RMDir "$LOCALAPPDATA\Programs"  ; only when empty, as a per-user install may have made it
  ${EndIf}
  ; The entry goes unless it names another folder, where a later install went.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 == $INSTDIR
  ${OrIf} $0 == ""
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
