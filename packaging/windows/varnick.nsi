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
; Uninstall.exe /S removes silently what was installed; the settings (%APPDATA%\Tolmar.ini)
; stay, as they are the user's.
; Neither replaces nor removes the programs while Varnick runs: each asks the user to close it,
; and in silent mode fails with exit status 2 instead. A file that cannot be replaced or removed
; fails the run too (status 2), and an uninstall that fails keeps Uninstall.exe and the Apps &
; Features entry, so it can be run again.

Unicode true
Target amd64-unicode  ; the programs are 64-bit, so is their installer
SetCompressor /SOLID lzma
SetDateSave off  ; no build times inside: the same files make the same installer
ManifestDPIAware true
RequestExecutionLevel user  ; /AllUsers checks for an administrator itself
AllowSkipFiles off  ; a program file in use fails the install instead of keeping the old one

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT Varnick
!define PUBLISHER "The Varnick developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define WINDOW_CLASS VarnickWindow  ; the class Varnick.exe registers for its main window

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

; Last, so that the size counts every part installed.
Section "-Apps & Features entry"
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
