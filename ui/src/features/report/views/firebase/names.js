// Firebase's short internal names and their readable forms.
export const EVENT_NAMES = {
  _f: "first_open", _v: "first_visit", _iap: "in_app_purchase",
  _e: "user_engagement", _s: "session_start", _au: "app_update",
  _ui: "app_remove", _ou: "os_update", _cd: "app_clear_data",
  _ae: "app_exception", _nf: "notification_foreground", _nr: "notification_receive",
  _no: "notification_open", _nd: "notification_dismiss", _cmp: "firebase_campaign",
  _vs: "screen_view", _ar: "ad_reward", _exp_set: "experiment_set",
  _exp_clear: "experiment_clear", _exp_activate: "experiment_activate", _exp_timeout: "experiment_timeout",
  _exp_expire: "experiment_expire", _skan: "_skan", _aq: "ad_query",
  _ai: "ad_impression", _xa: "ad_exposure", _xu: "adunit_exposure",
  _fx: "deferred_first_open", _sys: "", _sysu: "",
  _dcu: "", _err: "firebase_error", _tcf: "transparency_consent_framework",
};

export const PARAMETER_NAMES = {
  _o: "event_origin", _sn: "firebase_screen", _sc: "firebase_screen_class",
  _si: "firebase_screen_id", _pn: "firebase_previous_screen", _pc: "firebase_previous_class",
  _pi: "firebase_previous_id", _et: "engagement_time", _c: "firebase_conversion",
  _r: "realtime", _ct: "customer type", _ltv_EUR: "lifetime_user_value_in_euros",
  _ltv_USD: "lifetime_user_value_in_usd", _exp_rollout_x: "", _skanc: "SKAN Conversion",
  _skane: "SKAN Network Name", _skanf: "SKAN Fidelity", _skannm: "SKAN Network Name",
  _dac: "deferred_analytics_collection", _pfo: "previous_first_open_count", _uwa: "update_with_analytics",
  _mst: "manual_tracking", _aeid: "ad_event_id", _ai: "ad_unit_id",
  _fi: "first_open_after_install", _fot: "first_open_time", _id: "user_id",
  _lte: "lifetime_user_engagement", _npa: "non_personalized_ads", _se: "session_user_engagement",
  _sid: "firebase_session_id", _sno: "firebase_session_number", _dbg: "debug_event",
  _pv: "previous_app_version", _err: "firebase_error_code", _ev: "firebase_error_value",
  _el: "firebase_error_label", _pgmp: "previous_gmp_app_id", _tcfd: "transparency_consent_framework_data",
  _tcfd2: "transparency_consent_framework_data_v2", _tcfm: "",
};

const own = (table, name) => (Object.hasOwn(table, name) ? table[name] : "");

export function readableEventName(name) {
  if (typeof name !== "string" || name === "") return "Unknown";
  return own(EVENT_NAMES, name) || name;
}

export function readableParameterName(name) {
  return own(PARAMETER_NAMES, name) || name;
}
