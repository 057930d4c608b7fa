Attribute VB_Name = "Torvex"
' torvex from VBA (Excel, Access, Word): import this module (File > Import File...), and put
' torvex.dll where Office finds it (beside the document's host program, on PATH, or give its full
' path in the Lib clauses below).
'
' Office's bitness chooses the DLL, not that of Windows: 32-bit Office (the VBA7 versions and the
' older ones) loads the x86 torvex.dll of torvex-<version>-windows-x86.zip, 64-bit Office the x64
' one of torvex-<version>-windows-x64.zip. Every block is passed by reference through its first
' element; Long is 32 bits and Single single precision in both.
Option Explicit

#If VBA7 Then
    ' Office 2010 and later, 32-bit and 64-bit
    Public Declare PtrSafe Sub torvex Lib "torvex.dll" (ByRef ICTL As Long, ByRef RES As Single, ByRef DAT As Single)
#Else
    ' Office 2007 and earlier, always 32-bit
    Public Declare Sub torvex Lib "torvex.dll" (ByRef ICTL As Long, ByRef RES As Single, ByRef DAT As Single)
#End If

#If Win64 Then
    Public Const TORVEX_ARCHIVE As String = "windows-x64"
#Else
    Public Const TORVEX_ARCHIVE As String = "windows-x86"
#End If

' Sizes of the blocks a host reserves, and positions in them.
Public Const TORVEX_ICTL_SIZE As Long = 130
Public Const TORVEX_RES_SIZE As Long = 240
Public Const TORVEX_DAT_SIZE As Long = 2000
Public Const TORVEX_MAX_VAR As Long = 20
Public Const TORVEX_MAX_OBS As Long = 100
Public Const TORVEX_MAX_SEL As Long = 10
Public Const TORVEX_ICTL_NVAR As Long = 0
Public Const TORVEX_ICTL_NOBS As Long = 1
Public Const TORVEX_ICTL_STATUS As Long = 2
Public Const TORVEX_ICTL_VARFLAG As Long = 10
Public Const TORVEX_ICTL_OBSFLAG As Long = 30
Public Const TORVEX_RES_MEAN As Long = 0
Public Const TORVEX_RES_VAR As Long = 10
Public Const TORVEX_RES_EIGVAL As Long = 20
Public Const TORVEX_RES_PROP As Long = 30
Public Const TORVEX_RES_LOAD As Long = 40
Public Const TORVEX_RES_VEC As Long = 140
Public Const TORVEX_OK As Long = 0
Public Const TORVEX_REJECTED As Long = 2

' The worked example: variables 1 and 3 of four, observations 1, 3, 5 and 6 of six.
Public Sub TorvexWorkedExample()
    Dim ICTL(0 To TORVEX_ICTL_SIZE - 1) As Long
    Dim RES(0 To TORVEX_RES_SIZE - 1) As Single
    Dim DAT(0 To TORVEX_DAT_SIZE - 1) As Single
    Dim columns As Variant, varFlags As Variant, obsFlags As Variant
    Dim nvar As Long, nobs As Long, v As Long, o As Long, k As Long
    columns = Array(Array(1, 2, 3, 4, 5, 6), Array(2, 1, 4, 3, 6, 5), Array(1, 3, 2, 5, 4, 7), Array(9, 8, 7, 1, 2, 3))
    varFlags = Array(1, 2, 1, -1)
    obsFlags = Array(1, 0, 1, 2, 1, 1)
    nvar = 4: nobs = 6
    ICTL(TORVEX_ICTL_NVAR) = nvar
    ICTL(TORVEX_ICTL_NOBS) = nobs
    For v = 0 To nvar - 1: ICTL(TORVEX_ICTL_VARFLAG + v) = varFlags(v): Next v
    For o = 0 To nobs - 1: ICTL(TORVEX_ICTL_OBSFLAG + o) = obsFlags(o): Next o
    For v = 0 To nvar - 1
        For o = 0 To nobs - 1
            DAT(o + nobs * v) = columns(v)(o)    ' value of variable v + 1 at observation o + 1
        Next o
    Next v

    On Error GoTo NotLoaded
    torvex ICTL(0), RES(0), DAT(0)
    On Error GoTo 0

    If ICTL(TORVEX_ICTL_STATUS) <> TORVEX_OK Then
        Debug.Print "status"; ICTL(TORVEX_ICTL_STATUS)
        Exit Sub
    End If
    For k = 0 To 1
        Debug.Print "component"; k + 1; "eigenvalue"; RES(TORVEX_RES_EIGVAL + k); "proportion"; RES(TORVEX_RES_PROP + k)
    Next k
    Exit Sub
NotLoaded:
    ' 48: the DLL was not found or is of the other size; 53: not found
    MsgBox "torvex.dll could not be loaded (error " & Err.Number & "): this Office needs the DLL of torvex-<version>-" & _
           TORVEX_ARCHIVE & ".zip"
End Sub
