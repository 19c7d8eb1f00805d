#pragma once

class BrowserModel;
class QCoreApplication;
class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;

// Makes `engine` ready for the views of the "Orrila" module showing `model`: the module's types
// and the "symbol" and "thumbnail" image providers. Call once per engine, before loading a view;
// `model` must outlive the engine.
void prepareEngine(QQmlEngine& engine, BrowserModel& model);

// Shuts `model` down when `app` is about to quit: once, however often its event loop ends.
void shutDownOnQuit(QCoreApplication& app, BrowserModel& model);

// Loads the one main window onto `engine`, showing `model`, its palette following the desktop
// (WindowPalette). Null when the views fail to load.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, BrowserModel& model);
