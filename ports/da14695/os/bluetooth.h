// The Bluetooth LE host stack: enabling, the device name and identity, advertising,
// scanning, connections, the ATT MTU and vendor HCI commands. Scan reports and connection
// events are delivered on the stack's thread. Functions return 0 or a negative OS_E* number;
// a board without a radio answers -OS_ENOTSUP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/da14695/os/kernel.h"

#define BT_ADDR_LE_PUBLIC 0x00
#define BT_ADDR_LE_RANDOM 0x01
#define BT_ADDR_LE_PUBLIC_ID 0x02
#define BT_ADDR_LE_RANDOM_ID 0x03
#define BT_ADDR_LE_RANDOM_UNRESOLVED 0xFE
#define BT_ADDR_LE_ANONYMOUS 0xFF

struct bt_addr_t {
    uint8_t val[6];  // least significant byte first
};

struct bt_addr_le_t {
    uint8_t type;
    bt_addr_t a;
};

extern const bt_addr_le_t bt_addr_le_any_value;
#define BT_ADDR_LE_ANY (&bt_addr_le_any_value)

// Enables the stack; `cb` (may be NULL: wait until ready) is called when done.
typedef void (*bt_ready_cb_t)(int err);
int bt_enable(bt_ready_cb_t cb);
bool bt_is_ready(void);
// The device name (at most 28 bytes).
const char *bt_get_name(void);
int bt_set_name(const char *name);
// Fills up to *count identity addresses; *count becomes how many there are.
void bt_id_get(bt_addr_le_t *addrs, size_t *count);
// Creates an identity (addr NULL: a random static one); returns its index or an error.
int bt_id_create(bt_addr_le_t *addr, uint8_t *irk);

// Advertising.
struct bt_data {
    uint8_t type;
    uint8_t data_len;
    const uint8_t *data;
};

#define BT_LE_ADV_OPT_CONNECTABLE (1u << 0)
#define BT_LE_ADV_OPT_ONE_TIME (1u << 1)
#define BT_LE_ADV_OPT_SCANNABLE (1u << 9)

struct bt_le_adv_param {
    uint8_t id;
    uint8_t sid;
    uint8_t secondary_max_skip;
    uint32_t options;
    uint32_t interval_min;  // units of 0.625 ms
    uint32_t interval_max;
    const bt_addr_le_t *peer;
};

int bt_le_adv_start(const struct bt_le_adv_param *param, const struct bt_data *ad, size_t ad_len,
                    const struct bt_data *sd, size_t sd_len);
int bt_le_adv_stop(void);

// Scanning.
#define BT_LE_SCAN_TYPE_PASSIVE 0x00
#define BT_LE_SCAN_TYPE_ACTIVE 0x01
#define BT_LE_SCAN_OPT_FILTER_DUPLICATE (1u << 0)
#define BT_GAP_ADV_PROP_CONNECTABLE (1u << 0)
#define BT_GAP_ADV_PROP_SCAN_RESPONSE (1u << 3)

struct bt_le_scan_param {
    uint8_t type;
    uint32_t options;
    uint16_t interval;  // units of 0.625 ms
    uint16_t window;
    uint16_t timeout;  // units of 10 ms, 0: none
    uint16_t interval_coded;
    uint16_t window_coded;
};

struct bt_le_scan_recv_info {
    const bt_addr_le_t *addr;
    uint8_t sid;
    int8_t rssi;
    int8_t tx_power;
    uint8_t adv_type;
    uint16_t adv_props;
    uint16_t interval;
    uint8_t primary_phy;
    uint8_t secondary_phy;
};

// A report's payload.
struct net_buf_simple {
    uint8_t *data;
    uint16_t len;
};

struct bt_le_scan_cb {
    void (*recv)(const struct bt_le_scan_recv_info *info, struct net_buf_simple *buf);
    void (*timeout)(void);
    struct bt_le_scan_cb *next;
};

typedef void (*bt_le_scan_cb_t)(const bt_addr_le_t *addr, int8_t rssi, uint8_t adv_type, struct net_buf_simple *buf);
int bt_le_scan_cb_register(struct bt_le_scan_cb *cb);
int bt_le_scan_start(const struct bt_le_scan_param *param, bt_le_scan_cb_t cb);
int bt_le_scan_stop(void);

// Connections.
struct bt_conn;

enum bt_conn_state : uint8_t {
    BT_CONN_STATE_DISCONNECTED = 0,
    BT_CONN_STATE_CONNECTING = 1,
    BT_CONN_STATE_CONNECTED = 2,
    BT_CONN_STATE_DISCONNECTING = 3,
};

struct bt_conn_info {
    uint8_t type;
    uint8_t role;
    uint8_t id;
    bt_conn_state state;
};

struct bt_conn_le_create_param {
    uint32_t options;
    uint16_t interval;
    uint16_t window;
    uint16_t interval_coded;
    uint16_t window_coded;
    uint16_t timeout;  // units of 10 ms, 0: the stack's default
};

struct bt_le_conn_param {
    uint16_t interval_min;  // units of 1.25 ms
    uint16_t interval_max;
    uint16_t latency;
    uint16_t timeout;  // units of 10 ms
};

struct bt_conn_cb {
    void (*connected)(struct bt_conn *conn, uint8_t err);
    void (*disconnected)(struct bt_conn *conn, uint8_t reason);
    struct bt_conn_cb *next;
};

int bt_conn_cb_register(struct bt_conn_cb *cb);
int bt_conn_le_create(const bt_addr_le_t *peer, const struct bt_conn_le_create_param *create_param,
                      const struct bt_le_conn_param *conn_param, struct bt_conn **conn);
int bt_conn_get_info(const struct bt_conn *conn, struct bt_conn_info *info);
int bt_conn_disconnect(struct bt_conn *conn, uint8_t reason);
struct bt_conn *bt_conn_ref(struct bt_conn *conn);
void bt_conn_unref(struct bt_conn *conn);
uint16_t bt_gatt_get_mtu(struct bt_conn *conn);

// Vendor HCI commands: a command buffer (NULL when none came within `timeout`) filled with
// the parameters, then sent and waited for.
struct net_buf;
struct net_buf *bt_hci_cmd_create(uint16_t opcode, uint8_t param_len, k_timeout_t timeout);
// Appends `len` parameter bytes to the command.
void bt_hci_cmd_add(struct net_buf *buf, const void *data, size_t len);
int bt_hci_cmd_send_sync(uint16_t opcode, struct net_buf *buf, struct net_buf **rsp);
