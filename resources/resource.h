/* Numbers of the Windows resources (pyrelle.rc), shared with the Win32 code. The control IDs
   are those of src/window/control_ids.h. */
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_PYRELLE_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_STATIC (-1)
