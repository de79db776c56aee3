#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

/**
 * "Create new master frames library": asks for the name of a new library.
 * OK refuses, with a warning, a name that is empty, holds an illegal
 * file-name character or would leave the libraries root, and stays open;
 * otherwise it closes and Name() gives the name without surrounding blanks.
 */
class CNewLibrary : public QDialog {
    Q_OBJECT
public:
    explicit CNewLibrary(QWidget* parent = nullptr);

    QString Name() const;
    QLineEdit* nameEdit() const { return m_name; }

    void accept() override;

private:
    QLineEdit* m_name;
};
