#pragma once

#include <QSettings>
#include <QString>

// Identity of the program, shared by start-up, the platform facts and the
// version gate.
namespace App {
inline constexpr char DisplayName[] = "Nuvrel VPN";
inline constexpr char Version[] = "1.0.0";
inline constexpr int VersionCode = 900;
inline constexpr char OrganizationName[] = "nuvrelworks";
inline constexpr char ApplicationName[] = "nuvrelworks";
inline constexpr char ApplicationId[] = "com.nuvrelworks.app";

// The program's settings file (INI, user scope). Opened anew for each use,
// so every read sees the last write, QML's included. A missing file is
// created for the user alone (0600), in a folder of theirs (0700) when that
// is missing too.
QSettings settings();

// Environment variable that points a run at another panel, such as the local
// stand-in; it is the only way to reach a plain-HTTP panel.
inline constexpr char PanelUrlVariable[] = "NUVREL_PANEL_URL";

// Base URL of the panel, without a trailing slash: the build setting, or the
// override from the environment.
QString panelBaseUrl();

// URL of the version document: the build setting, or "/client/version.json"
// on the overriding panel.
QString versionDocumentUrl();
} // namespace App
