#pragma once

class BrowserModel;
class QQmlEngine;

// Makes the media grid usable in `engine`: registers the QML types of the grid (module
// "Orrila.Grid": MediaListModel, DragView, the TileRules singleton) and installs the
// "image://thumbnail/" provider that asks `model` for thumbnails. Call once per engine, before
// loading any view that uses MediaGrid (the grid also uses the shell's "Orrila" module:
// registerShellTypes); `model` must outlive the engine.
void registerGridTypes(QQmlEngine& engine, BrowserModel& model);
