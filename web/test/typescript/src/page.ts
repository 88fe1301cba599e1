// A page's classic script: the declarations by reference.
/// <reference types="corvelle-web"/>

const corvelle = document.getElementById('corvelle') as CorvellePlugin;
corvelle.OnNotifySyncComplete = (text: string, extra: string) => console.log(text, extra);
const channels: number = window.Corvelle.raise('OnNotifySyncComplete', 'synced', '') +
                         Corvelle.raise(3, 'synced', '');
const problems: string[] = Corvelle.scenarioErrors;
Corvelle.onRecord((record: CorvelleWebRecord) => console.log(record.seq, record.kind));
const journal: CorvelleWebRecord[] = Corvelle.journal();
const eventTypes: string[] = Corvelle.state().event_types;
const panelShown: boolean = Corvelle.panel(true);
console.log(channels, problems, journal, eventTypes, panelShown, Corvelle.callbacks()[0].element);
