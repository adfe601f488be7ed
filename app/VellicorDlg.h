#pragma once
// The main window: the transmitter's values, the port controls, the command buttons, the
// history panel and the clock. The monitoring handlers are members of this window, each defined
// in the monitor/ file of its concern.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MeasurementRow.h"
#include "monitor/RecordFile.h"
#include "platform/Dialog.h"
#include "protocol/StationRecords.h"

class EngineActions;

// Sent by anyone to have the values shown again (wParam must be SHOW_VALUES_ID).
constexpr UINT WM_SHOW_VALUES = WM_USER + 100;
constexpr WPARAM SHOW_VALUES_ID = 1228;

// Command id of the About item in the system menu.
constexpr UINT IDM_ABOUTBOX = 0x0010;

class CVellicorDlg : public CDialog {
  public:
    static constexpr UINT IDD = 102;

    explicit CVellicorDlg(CWnd* parent = nullptr);
    ~CVellicorDlg() override;

    // Members the monitoring handlers share.
    std::vector<KVR_COMMHistorywithSerialPort> CommHistory;
    std::uint8_t CurrentPortIndex = 0;
    std::uint8_t CurrentAddress = 0;
    std::int32_t ReadingActive = 0;

    // Clock and housekeeping (app/VellicorDlg.cpp).
    void UpdateClock();
    void FillPortList();

    // The choices the window starts with and remembers (app/StartChoices.cpp): the port and
    // the address of the command line or of the last run, and every change of them after.
    void ApplyStartChoices();
    void RememberChoices();
    void OnAddressChange();

    // Transaction engine (monitor/TransactionEngine.cpp).
    void StartEngineTimer(std::int32_t row);
    void StopEngineTimer(std::int32_t row);
    void OnTimer(UINT_PTR timerId);
    LRESULT OnPortByteReceived(WPARAM byte, LPARAM portNumber);
    LRESULT OnModbusStep(WPARAM eventId, LPARAM code);
    // Ends whatever transaction is on the line: clears the receive buffer, announces LINE_IDLE
    // and then stops all four engine timers, so that none runs afterwards.
    void ReturnLineToIdle();

    // Periodic reading (monitor/PeriodicReading.cpp).
    void OnReadData();
    void StopReading();
    void SendNextReadRequest();

    // Measurement display (monitor/ValuesDisplay.cpp).
    void ShowValues(std::uint8_t portIndex, std::uint8_t slaveAddress);
    LRESULT OnShowValues(WPARAM id, LPARAM);

    // History panel and communication log (monitor/CommLog.cpp).
    void AddHistoryEntry(const std::u16string& entry, bool trim);
    void WriteCommLog();

    // Record files (monitor/RecordWriting.cpp): writes what waits for the file, tells the
    // operator when writing fails or works again, and keeps the retry timer running while bytes
    // wait; `appended` are the events of adding to it.
    void WriteRecordFile(RecordFile& file, const RecordWriteEvents& appended);
    void OnRecordRetryTimer();
    // The last write when the window's run has ended; what still cannot be written is told on
    // stderr.
    void FinishRecords();
    // The modal run, then the records' last write, with everything up to its real end (the
    // loops of boxes still up end first).
    INT_PTR DoModal() override;

    // Measurement record (monitor/MeasurementRecord.cpp): the read request on the line has
    // ended so; its row is recorded and the listeners are told.
    void EndReadTransaction(MeasurementStatus status);

    // Port control (monitor/PortControl.cpp).
    void OnPortSelChange();
    void OnOpenPort();
    void OnClosePort();

    // Address change (monitor/AddressChange.cpp) and search (monitor/AddressSearch.cpp).
    void OnChangeAddress();
    void OnSearchAddress();

    // Control bindings, in binding order.
    CEdit addressEdit;            // 1000
    CStatic pressureText;         // 1018
    CStatic temperatureText;      // 1019
    CStatic densityText;          // 1020
    CStatic p20Text;              // 1021
    CComboBox portList;           // 1001
    CButton openButton;           // 1005
    CButton closeButton;          // 1006
    CButton changeAddressButton;  // 1002
    CButton readDataButton;       // 1003
    CButton stopReadingButton;    // 1004
    CStatic clockText;            // 1037
    CButton searchButton;         // 1039
    CButton stopButton;           // 1040
    CButton dataListButton;       // 1041
    CComboBox hiddenList;         // 1042
    CEdit historyEdit;            // 1007

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Enter, Escape and the close box end the window, and the records get their last write
    // once it has ended.
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlKind);
    // Commands of the hidden controls 1040, 1041 and list 1042 do nothing.
    void OnHiddenControl();

    DECLARE_MESSAGE_MAP()

  private:
    // Carries out what the engine decided, in order.
    void RunEngineActions(const EngineActions& actions);
    // A function-4 reply: parsed into its slot, entered into the cycle's record, shown, and
    // its measurement row recorded.
    void EvaluateReply();

    HICON icon = nullptr;
};
