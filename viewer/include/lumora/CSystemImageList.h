#pragma once

#include <QFileIconProvider>
#include <QIcon>

/**
 * The small file icons that the processing dialogs show in their file
 * lists, and the two state overlays drawn over them: overlay 1 (an
 * exclamation mark) for a file that failed, overlay 2 (a tick) for a file
 * that was done. The document owns the one list (CLumoraDoc::GetSystemImageList()).
 */
class CSystemImageList {
public:
    enum Overlay { NoOverlay = 0, Failed = 1, Done = 2 };

    CSystemImageList();

    /// The file manager's small icon of `path`, with an overlay when asked for.
    QIcon icon(const QString& path, Overlay overlay = NoOverlay) const;
    /// The overlay picture alone (16 x 16, transparent around it).
    const QPixmap& overlay(Overlay which) const;

private:
    QFileIconProvider m_provider;
    QPixmap m_failed;
    QPixmap m_done;
    QPixmap m_none;
};
