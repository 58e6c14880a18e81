@echo off
REM SPDX-License-Identifier: MIT
rem gateway_stub.bat STATUS LOG ARGS...: appends the arguments after LOG, each in
rem brackets, as one line to the file LOG and exits with STATUS. The gateway tests
rem of the Windows programs name it in their templates.
set stub_status=%~1
set stub_log=%~2
shift
shift
set stub_line=
:next
if "%~1"=="" goto done
set stub_line=%stub_line%[%~1]
shift
goto next
:done
echo %stub_line%>>"%stub_log%"
exit /b %stub_status%
