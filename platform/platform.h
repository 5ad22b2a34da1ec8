// The web-view application platform the application is written against.
// Backends: gtk/ (GTK 3 + WebKitGTK) and headless/ (in-process, for tests).
#pragma once
