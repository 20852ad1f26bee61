// Bluetooth on the simulated board: there is no radio. The stack never becomes ready and
// every radio operation answers -OS_ENOTSUP; the device name is kept as plain data.
#include <cstring>

#include "ports/da14695/os/bluetooth.h"

// Gives the firmware a Bluetooth API it can call without a radio behind it. Calls that would start
// something fail at once, calls on a connection report that there is none, and the two callback
// registrations return 0 but drop the callback. Identity count, connection and response outputs
// are set to zero or null, so a caller that ignores the error still reads a defined value. The one
// piece of state is the device name, shared by its getter and setter without a lock.
const bt_addr_le_t bt_addr_le_any_value = {0, {{0, 0, 0, 0, 0, 0}}};

static char device_name[29] = "Fernwick";

int bt_enable(bt_ready_cb_t cb) {
    (void)cb;
    return -OS_ENOTSUP;
}

bool bt_is_ready(void) {
    return false;
}

const char *bt_get_name(void) {
    return device_name;
}

int bt_set_name(const char *name) {
    size_t n = strlen(name);
    // One byte is kept for the terminator: a name of 28 bytes fits, one of 29 is refused and the
    // previous name stays in place.
    if (n > sizeof(device_name) - 1) {
        return -OS_ENOMEM;
    }
    // Copying n + 1 bytes brings the terminator along, so a shorter name leaves no tail of the
    // longer one before it.
    memcpy(device_name, name, n + 1);
    return 0;
}

void bt_id_get(bt_addr_le_t *addrs, size_t *count) {
    (void)addrs;
    *count = 0;
}

int bt_id_create(bt_addr_le_t *addr, uint8_t *irk) {
    (void)addr;
    (void)irk;
    return -OS_ENOTSUP;
}

int bt_le_adv_start(const struct bt_le_adv_param *param, const struct bt_data *ad, size_t ad_len,
                    const struct bt_data *sd, size_t sd_len) {
    (void)param;
    (void)ad;
    (void)ad_len;
    (void)sd;
    (void)sd_len;
    return -OS_ENOTSUP;
}

int bt_le_adv_stop(void) {
    return -OS_ENOTSUP;
}

int bt_le_scan_cb_register(struct bt_le_scan_cb *cb) {
    (void)cb;
    return 0;  // nothing will ever be reported
}

int bt_le_scan_start(const struct bt_le_scan_param *param, bt_le_scan_cb_t cb) {
    (void)param;
    (void)cb;
    return -OS_ENOTSUP;
}

int bt_le_scan_stop(void) {
    return -OS_ENOTSUP;
}

int bt_conn_cb_register(struct bt_conn_cb *cb) {
    (void)cb;
    return 0;
}

int bt_conn_le_create(const bt_addr_le_t *peer, const struct bt_conn_le_create_param *create_param,
                      const struct bt_le_conn_param *conn_param, struct bt_conn **conn) {
    (void)peer;
    (void)create_param;
    (void)conn_param;
    *conn = nullptr;
    return -OS_ENOTSUP;
}

int bt_conn_get_info(const struct bt_conn *conn, struct bt_conn_info *info) {
    (void)conn;
    (void)info;
    return -OS_ENOTCONN;
}

int bt_conn_disconnect(struct bt_conn *conn, uint8_t reason) {
    (void)conn;
    (void)reason;
    return -OS_ENOTCONN;
}

struct bt_conn *bt_conn_ref(struct bt_conn *conn) {
    // No connection object is created here, so there is no count to raise and the pointer goes
    // straight back.
    return conn;
}

void bt_conn_unref(struct bt_conn *conn) {
    (void)conn;
}

uint16_t bt_gatt_get_mtu(struct bt_conn *conn) {
    (void)conn;
    return 0;
}

struct net_buf *bt_hci_cmd_create(uint16_t opcode, uint8_t param_len, k_timeout_t timeout) {
    (void)opcode;
    (void)param_len;
    (void)timeout;
    return nullptr;
}

void bt_hci_cmd_add(struct net_buf *buf, const void *data, size_t len) {
    (void)buf;
    (void)data;
    (void)len;
}

int bt_hci_cmd_send_sync(uint16_t opcode, struct net_buf *buf, struct net_buf **rsp) {
    (void)opcode;
    (void)buf;
    if (rsp != nullptr) {
        *rsp = nullptr;
    }
    return -OS_ENOTSUP;
}
