#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

/**
 * "Stars & triangles": finds the stars of the viewer's image into the
 * view's star list, builds the matcher's triangles and reports the counts
 * in its title; the view draws both. Modeless, created by the view; closing
 * clears the marks and destroys it.
 */
class CFindStarsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CFindStarsDialog(QWidget* parent = nullptr);

    void OnFindStars();
    void OnFindTriangles();
    void OnClear();
    void OnAll();

    QLineEdit* countEdit() const { return m_count; }
    QCheckBox* allCheck() const { return m_all; }

    void reject() override;

private:
    void readControls();
    /// Empties the view's star list and, with an image, finds the stars again.
    void findStars();

    QLineEdit* m_count = nullptr;
    QCheckBox* m_all = nullptr;
    int m_starCount = 30;
    bool m_allChecked = false;
};
