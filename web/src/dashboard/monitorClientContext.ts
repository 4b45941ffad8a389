// The monitor client the dashboard's views read through; tests and previews put their own in place.
import { createContext, useContext } from "react";
import { monitorClient, type MonitorClient } from "./monitorHttp";

export const MonitorClientContext = createContext<MonitorClient>(monitorClient);

export function useMonitorClient(): MonitorClient {
  return useContext(MonitorClientContext);
}
