import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { ChannelCheck } from "./app/ChannelCheck";
import "./app/base.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ChannelCheck />
  </StrictMode>,
);
