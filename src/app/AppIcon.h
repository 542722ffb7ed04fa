#pragma once
// The program's own picture: the SVG installed as its desktop icon, compiled
// in and drawn at the sizes title bars, task bars and switchers ask for.

#include <QIcon>

QIcon MakeApplicationIcon();

// Name, display name, desktop entry id and window icon of the application.
void SetApplicationIdentity();
